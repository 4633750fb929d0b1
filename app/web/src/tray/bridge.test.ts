import { beforeAll, describe, expect, it } from "vitest";
import { sha256Hex } from "../bridge/digest";
import { FakeTray } from "./fakeTray";

// The transport is read when the bridge loads, so the stand-in goes in first.
const fake = new FakeTray({ "Inbox/a.md": "# A\n" });
let b: typeof import("./bridge");
let ipc: typeof import("../bridge/ipc");
beforeAll(async () => {
  (globalThis as unknown as { window: unknown }).window = { __QUILLVANE__: fake.bridge() };
  b = await import("./bridge");
  ipc = await import("../bridge/ipc");
});

describe("tray bridge", () => {
  it("sends every command under the program's name with its argument keys", async () => {
    const t = () => b.tray;
    const events = <T,>() => new ipc.Channel<T>();
    const cases: [() => Promise<unknown>, string, Record<string, unknown>][] = [
      [() => t().status(), "tray_status", {}],
      [() => t().act("overlay"), "tray_act", { action: "overlay" }],
      [() => t().theme(), "tray_theme", {}],
      [() => t().menuFit(280, 301), "menu_fit", { width: 280, height: 301 }],
      [() => t().menuHide(), "menu_hide", {}],
      [() => t().pillFit(294, 60), "pill_fit", { width: 294, height: 60 }],
      [() => t().pillOpen(), "pill_open", {}],
      [() => t().quickHide(), "quick_hide", {}],
      [() => t().quickTakeDictate(), "quick_take_dictate", {}],
      [() => t().quickContext(), "quick_context", {}],
      [() => t().quickList("Templates", 50), "quick_list", { dir: "Templates", limit: 50 }],
      [() => t().quickRead("Inbox/a.md"), "quick_read", { path: "Inbox/a.md" }],
      [() => t().quickAppend("Daily/d.md", "# d\n\n", "- 09:30 x"), "quick_append", { path: "Daily/d.md", newNote: "# d\n\n", entry: "- 09:30 x" }],
      [() => t().quickCreate("", "Idea", "# Idea\n"), "quick_create", { dir: "", title: "Idea", text: "# Idea\n" }],
      [() => t().dictationStatus(), "dictation_status", {}],
      [() => t().dictationStart(events()), "dictation_start", { events: expect.stringMatching(/^__CHANNEL__:\d+$/) }],
      [() => t().dictationStop(), "dictation_stop", {}],
      [() => t().dictationDownload(events()), "dictation_download", { progress: expect.stringMatching(/^__CHANNEL__:\d+$/) }],
    ];
    for (const [call, name, args] of cases) {
      fake.calls.length = 0;
      await call();
      expect(fake.calls).toEqual([[name, args]]);
    }
  });

  it("writes a note only over the text it last saw, with that text's digest as the base", async () => {
    const base = await sha256Hex("# A\n");
    await b.tray.quickWrite("Inbox/a.md", "# A\n\nmore\n", base);
    expect(fake.calls.at(-1)).toEqual(["quick_write", { path: "Inbox/a.md", text: "# A\n\nmore\n", base }]);
    fake.write("Inbox/a.md", "changed elsewhere\n");
    await expect(b.tray.quickWrite("Inbox/a.md", "mine\n", await sha256Hex("# A\n\nmore\n"))).rejects.toMatch(/^Couldn't save Inbox\/a.md: /);
    expect(fake.read("Inbox/a.md")).toBe("changed elsewhere\n");
  });

  it("delivers events to subscribers until they unsubscribe", async () => {
    const seen: unknown[] = [];
    const stop = b.subscribe("tray-status", (s) => seen.push(s));
    await Promise.resolve();
    fake.emit("tray-status", null);
    stop();
    fake.emit("tray-status", null);
    expect(seen).toEqual([null]);
  });
});
