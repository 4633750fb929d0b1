import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sha256Hex } from "../bridge/digest";
import type { QuickCalls } from "./quickNote";
import { ALREADY_SAVED, AUTOSAVE_MS, QuickNote, useDailyDraft } from "./quickNote";
import { FakeTray } from "./fakeTray";

// The window's behaviour over the stand-in tray, with an editor that reports every replacement
// as a change, as the real one does.
function setUp(notes: Record<string, string> = {}, prefs: unknown = null) {
  const fake = new FakeTray(notes);
  fake.notesPrefs = prefs;
  const bridge = fake.bridge();
  const call = (cmd: string, args?: Record<string, unknown>) => bridge.invoke(cmd, args) as Promise<never>;
  const calls: QuickCalls = {
    quickContext: () => call("quick_context"),
    quickList: (dir, limit) => call("quick_list", { dir, limit }),
    quickRead: (path) => call("quick_read", { path }),
    quickWrite: (path, text, base) => call("quick_write", { path, text, base }),
    quickAppend: (path, newNote, entry) => call("quick_append", { path, newNote, entry }),
    quickCreate: (dir, title, text) => call("quick_create", { dir, title, text }),
    quickHide: () => call("quick_hide"),
  };
  const q = new QuickNote(calls, () => new Date(2026, 11, 15, 9, 30));
  let text = "";
  q.editor = { text: () => text, replace: (t) => q.changed((text = t)), focus: () => {} };
  const type = (t: string) => q.changed((text = t));
  const writes = () => fake.calls.filter(([c]) => c === "quick_write" || c === "quick_create");
  return { fake, q, type, writes, editorText: () => text };
}

// Runs the autosave timer out and waits for the saves it queued (the digest of a base is worked
// out off the page's thread, so no count of timer ticks covers it).
async function autosave(q: QuickNote, ms = AUTOSAVE_MS) {
  await vi.advanceTimersByTimeAsync(ms);
  await q.settled();
}

describe("quick note window", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    useDailyDraft.setState({ text: "" });
  });
  afterEach(() => vi.useRealTimers());

  it("creates the draft once it has a title, then writes over only what it last wrote", async () => {
    const { fake, q, type, writes } = setUp();
    await q.loadContext();
    type("short");
    await autosave(q);
    expect(writes()).toEqual([]);
    type("Call the printer people");
    await autosave(q, AUTOSAVE_MS - 1);
    expect(writes()).toEqual([]);
    type("Call the printer people about toner");
    await autosave(q);
    const path = "Call the printer people about toner.md";
    expect(writes().map(([c]) => c)).toEqual(["quick_create"]);
    expect(q.store.getState().status).toEqual({ text: "Saved to Call the printer people about toner", error: false });
    const created = fake.read(path)!;
    type("Call the printer people about toner\n\nAsk for Ana.");
    await autosave(q);
    expect(writes().at(-1)).toEqual(["quick_write", { path, text: expect.stringContaining("Ask for Ana."), base: await sha256Hex(created) }]);
    expect(fake.read(path)).toMatch(/^---\nid: .*\n---\n\n# Call the printer people about toner\n\nCall the printer/s);
  });

  it("queues saves so a create is never overtaken by the next write, and never writes a text it did not change", async () => {
    const { fake, q, type, writes } = setUp();
    await q.loadContext();
    fake.holding.add("quick_create");
    type("Three words here");
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    type("Three words here and more");
    await vi.advanceTimersByTimeAsync(AUTOSAVE_MS);
    expect(writes().map(([c]) => c)).toEqual(["quick_create"]);
    fake.holding.delete("quick_create");
    fake.settle("quick_create", true);
    await q.settled();
    expect(writes().map(([c]) => c)).toEqual(["quick_create", "quick_write"]);
    // Changed and changed back: nothing to write.
    type("Three words here and more!");
    type("Three words here and more");
    await autosave(q);
    expect(writes()).toHaveLength(2);
  });

  it("shows a note changed on disk as an error and never writes over it", async () => {
    const { fake, q, type, writes } = setUp({ "Inbox/Plan.md": "# Plan\n\nold\n" });
    await q.loadContext();
    await q.openNote({ path: "Inbox/Plan.md", title: "Plan", modified: 0 });
    await autosave(q);
    expect(writes()).toEqual([]); // opened and left as it was: not rewritten
    fake.write("Inbox/Plan.md", "# Plan\n\nfrom the agent\n");
    type("mine");
    await autosave(q);
    expect(q.store.getState().status).toEqual({ text: expect.stringMatching(/^Couldn't save Inbox\/Plan.md: /), error: true });
    type("mine, more");
    await autosave(q);
    await q.saveOrAdd();
    expect(fake.read("Inbox/Plan.md")).toBe("# Plan\n\nfrom the agent\n");
    expect(q.store.getState().editing).toBe("Inbox/Plan.md"); // a failed save resets nothing
    expect(writes().every(([c]) => c === "quick_write")).toBe(true);
  });

  it("adds a daily line, keeps the daily draft, and offers templates in turn", async () => {
    const prefs = { dailyTemplate: "Templates/Daily.md" };
    const { fake, q, type, editorText } = setUp(
      { "Templates/Daily.md": "# {{title}}\n\n## Log\n", "Templates/Meeting.md": "---\ntags: [m]\n---\n# Meeting\n\nAgenda\n" },
      prefs,
    );
    await q.loadContext();
    expect(q.store.getState().modes.map((m) => m.kind)).toEqual(["note", "daily", "template"]);
    await q.switchMode();
    type("buy milk");
    expect(useDailyDraft.getState().text).toBe("buy milk");
    await q.saveOrAdd();
    expect(fake.read("Daily/2026-12-15.md")).toMatch(/^---\nid: .*\n---\n\n# 2026-12-15\n\n## Log\n\n- 09:30 buy milk\n$/s);
    expect(q.store.getState().status).toEqual({ text: "Added to Daily/2026-12-15", error: false });
    expect([editorText(), useDailyDraft.getState().text]).toEqual(["", ""]);
    // On to the template with an empty editor: its body and front matter; round to note mode and
    // back to daily: no template text comes back as a daily line.
    await q.switchMode();
    expect([editorText(), q.store.getState().pendingFrontmatter]).toEqual(["Agenda\n", "---\ntags: [m]\n---\n"]);
    await q.switchMode();
    await q.switchMode();
    expect([q.mode().kind, editorText()]).toEqual(["daily", ""]);
  });

  it("a saved draft keeps its template", async () => {
    const { q, type } = setUp();
    await q.loadContext();
    type("Three words here");
    await autosave(q);
    await q.switchMode();
    expect([q.mode().kind, q.store.getState().status]).toEqual(["note", { text: ALREADY_SAVED, error: false }]);
  });
});
