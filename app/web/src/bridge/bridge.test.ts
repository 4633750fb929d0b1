import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mediaType, isImage } from "./assets";
import { dismissNotice, reportError, showNotice, useNotices } from "./notices";

describe("asset types", () => {
  it.each([
    ["assets/photo.JPG", "image/jpeg"],
    ["assets/diagram.svg", "image/svg+xml"],
    ["assets/.hidden", "application/octet-stream"],
    ["assets/dir.v2/file", "application/octet-stream"],
    ["assets/constructor", "application/octet-stream"],
    ["assets/a.toString", "application/octet-stream"],
  ])("%s is %s", (path, type) => {
    expect(mediaType(path)).toBe(type);
    expect(isImage(path)).toBe(type.startsWith("image/"));
  });
});

describe("notices", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    useNotices.setState({ notices: [] });
  });
  afterEach(() => vi.useRealTimers());

  it("keeps three, a fourth pushing out the oldest; plain ones go after 6 s", () => {
    const ids = ["a", "b", "c", "d"].map((m) => showNotice(m, { sticky: m === "b" }));
    expect(useNotices.getState().notices.map((n) => n.message)).toEqual(["b", "c", "d"]);
    vi.advanceTimersByTime(6000);
    expect(useNotices.getState().notices.map((n) => n.message)).toEqual(["b"]);
    dismissNotice(ids[0]);
    dismissNotice(ids[1]);
    expect(useNotices.getState().notices).toEqual([]);
  });

  it.each([
    ["access denied: memory/x.md is managed by your agents", "Couldn't move x: memory/x.md is managed by your agents"],
    ["invalid input: the name is empty", "Couldn't move x: the name is empty"],
    ["the folder says access denied: no", "Couldn't move x: the folder says access denied: no"],
  ])("reports %s as an error notice that stays", (error, shown) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    reportError("Couldn't move x:", error);
    vi.advanceTimersByTime(60_000);
    expect(useNotices.getState().notices.map((n) => [n.message, n.error])).toEqual([[shown, true]]);
  });
});

// The facade inside the application, over a stand-in page interface.
async function insideFacade(invoke: (cmd: string, args: Record<string, unknown>) => Promise<unknown>) {
  vi.resetModules();
  const channels: { onmessage: (m: unknown) => void }[] = [];
  vi.stubGlobal("window", {
    __QUILLVANE__: {
      invoke,
      Channel: class {
        id = channels.length + 1;
        constructor(public onmessage: (m: unknown) => void) {
          channels.push(this);
        }
        close() {}
      },
      listen: () => Promise.resolve(() => {}),
    },
  });
  const facade = await import("./facade");
  return { facade, channels };
}

describe("the facade inside the application", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("sends a null base as null and any other base as its digest", async () => {
    const calls: unknown[] = [];
    const { facade } = await insideFacade(async (cmd, args) => (calls.push([cmd, args]), "saved"));
    await facade.api.saveNote("a.md", "text", null);
    await facade.api.saveNote("a.md", "text", "");
    expect(calls).toEqual([
      ["save_note", { path: "a.md", content: "text", base: null }],
      ["save_note", { path: "a.md", content: "text", base: "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" }],
    ]);
  });

  it("ends an answer at its first done or error, ignoring a later failure", async () => {
    let fail: (e: string) => void = () => {};
    const { facade, channels } = await insideFacade(() => new Promise((_, reject) => (fail = reject)));
    const seen: unknown[] = [];
    const done = facade.askStream("q", [], null, (e) => seen.push(e));
    await Promise.resolve();
    channels[0].onmessage({ kind: "token", text: "hi" });
    channels[0].onmessage({ kind: "done" });
    channels[0].onmessage({ kind: "token", text: "late" });
    fail("the answer broke off");
    await done;
    expect(seen).toEqual([{ kind: "token", text: "hi" }, { kind: "done" }]);
  });

  it("turns a failed ask into one error event", async () => {
    const { facade } = await insideFacade(() => Promise.reject("Add an Anthropic API key first."));
    const seen: unknown[] = [];
    await facade.askStream("q", [], null, (e) => seen.push(e));
    expect(seen).toEqual([{ kind: "error", message: "Add an Anthropic API key first." }]);
  });
});

describe("the facade in a browser", () => {
  it("answers from the demo, and names what the demo lacks", async () => {
    vi.resetModules();
    const { api, openTerminal, setBackend } = await import("./facade");
    setBackend(() => import("../demo/backend"));
    expect((await api.cortexInfo()).root).toBe("demo");
    await expect(api.switchCortex("/x")).rejects.toBe("switchCortex isn't available in the browser demo");
    await expect(openTerminal({ cols: 80, rows: 24, onData() {}, onExit() {} })).rejects.toBe("Terminals need the Quillvane desktop app.");
    expect(await api.answerCancel()).toBeNull();
  });
});
