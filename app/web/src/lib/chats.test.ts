import { describe, expect, it } from "vitest";
import type { Event, Summary } from "../bridge/native";
import { applyEvent, chatTitle, stepLabel, groupChats, historyOf, isBreak, modelBadge, newChatId, relativeTime, resumeOf, stepsSummary, storedTurns, waitingForModel, type Turn } from "./chats";

const turn = (extra: Partial<Turn> = {}): Turn => ({ id: 1, question: "q", text: "", steps: [], sources: [], state: "working", at: 0, ...extra });
const src = (n: number, title: string) => ({ n, note_id: `id${n}`, path: `notes/${title}.md`, title });

describe("chat ids and titles", () => {
  it.each([
    [new Date(2026, 0, 5, 7, 8, 9), 0.123456, "20260105-070809-4fzy"],
    [new Date(2026, 11, 31, 23, 59, 59), 0.5, "20261231-235959-i"],
    [new Date(2026, 11, 31, 23, 59, 59), 0, "20261231-235959-"],
  ])("%s and %s give %s", (d, r, id) => {
    expect(newChatId(d, r)).toBe(id);
    expect(id).toMatch(/^[A-Za-z0-9-]{1,64}$/);
  });

  it.each([
    ["  What is it?  ", "What is it?"],
    ["\n\n  First line\nsecond line", "First line"],
    ["x".repeat(60), "x".repeat(60)],
    ["y".repeat(61), "y".repeat(60) + "…"],
    ["Summarize the notes about storage and sync and caching; then the renderer", "Summarize the notes about storage and sync and caching…"],
    ["Short start " + "z".repeat(60), "Short start " + "z".repeat(48) + "…"],
    ["Where do the settings of the app live on disk, and how - are they synced?", "Where do the settings of the app live on disk, and how…"],
  ])("%j is titled %j", (q, title) => expect(chatTitle(q)).toBe(title));
});

describe("answer events on a turn", () => {
  it("builds the turn of a two-step answer in order", () => {
    const events: Event[] = [
      { kind: "step", label: "Searching “kyoto”", note: null },
      { kind: "lit", trace: [] },
      { kind: "token", text: "Thinking aloud" },
      { kind: "discard" },
      { kind: "step", label: "Reading **Kyoto**", note: { path: "trips/kyoto.md", title: "**Kyoto**" } },
      { kind: "token", text: " It rained " },
      { kind: "token", text: "[[Kyoto]]. \n" },
      { kind: "sources", notes: [src(1, "Kyoto")] },
      { kind: "session", agent: "Claude Code", id: "s1", resume: "claude --resume s1" },
      { kind: "done" },
    ];
    expect(events.reduce(applyEvent, turn())).toEqual(
      turn({
        steps: ["Searching “kyoto”", "Reading Kyoto"],
        text: "It rained [[Kyoto]].",
        sources: [src(1, "Kyoto")],
        session: { agent: "Claude Code", id: "s1", resume: "claude --resume s1" },
        state: "done",
      }),
    );
  });

  it.each([
    ["Reading Ajv [![npm](https://img.shields.io/npm/v/ajv.svg)](https://npm.im/ajv) &middot; fast", { path: "ajv.md", title: "Ajv [![npm](https://img.shields.io/npm/v/ajv.svg)](https://npm.im/ajv) &middot; fast" }, "Reading Ajv npm · fast"],
    ["Following links from [Usage](#usage)", { path: "docs/usage.md", title: "[Usage](#usage)" }, "Following links from Usage"],
    ["Reading [![](logo.svg)](https://x.org)", { path: "docs/logo-only.md", title: "[![](logo.svg)](https://x.org)" }, "Reading logo-only"],
    ["Searching “[x](y)”", null, "Searching “[x](y)”"],
    ["Looking for “**Kyoto**”", null, "Looking for “**Kyoto**”"],
  ])("shows %j, which names %j, as %j", (label, note, shown) => expect(stepLabel(label, note)).toBe(shown));

  it("keeps the text an error interrupted", () => {
    const t = [{ kind: "token", text: "Half " } as Event, { kind: "error", message: "the answer was cut off" } as Event].reduce(applyEvent, turn());
    expect(t).toEqual(turn({ text: "Half ", state: "error", error: "the answer was cut off" }));
  });
});

describe("what a question carries", () => {
  const turns = [
    turn({ id: 1, question: "a", text: "A [[One]]", state: "done", sources: [src(1, "One")], session: { agent: "Claude Code", id: "s1", resume: null } }),
    turn({ id: 2, question: "b", text: "", state: "done" }),
    turn({ id: 3, question: "c", text: "C", state: "stopped", session: { agent: "Claude Code", id: "s2", resume: null } }),
    turn({ id: 4, question: "d", text: "D", state: "error", error: "x" }),
    turn({ id: 5, question: "e", text: "E", state: "done", at: 5 }),
  ];
  it("sends only answered turns with text as history, and the latest session", () => {
    expect(historyOf(turns)).toEqual([
      { question: "a", answer: "A [[One]]", sources: ["id1"] },
      { question: "e", answer: "E", sources: [] },
    ]);
    expect(resumeOf(turns)).toBe("s2");
    expect(resumeOf([])).toBeNull();
  });

  it.each([
    [59 * 60_000, false, false],
    [61 * 60_000, false, true],
    [61 * 60_000, true, false],
  ])("a question %d ms after the last (here %s) is a break: %s", (gap, here, broken) => {
    expect(isBreak([turn({ at: 1000 })], 1000 + gap, here)).toBe(broken);
    expect(isBreak([], 1000 + gap, here)).toBe(false);
  });

  it("stores the answered turns without their local id and keeps only a finished save", () => {
    const kept = storedTurns([turn({ id: 7, state: "done", text: "T", saved: "saved" }), turn({ id: 8, state: "error", error: "e", saved: "failed" }), turn({ id: 9 })]);
    expect(kept).toEqual([
      { question: "q", text: "T", steps: [], sources: [], state: "done", at: 0, saved: "saved" },
      { question: "q", text: "", steps: [], sources: [], state: "error", at: 0, error: "e" },
    ]);
  });
});

describe("texts", () => {
  it.each([
    [["Searching “a”", "Reading A", "Reading B", "Following links of A"], "Searched once, read 2 notes, followed links once"],
    [["Searching a", "Searching b", "Searching c", "Reading A"], "Searched 3 times, read 1 note"],
    [["Following a", "Following b"], "Followed links twice"],
    [["Thinking"], "1 step"],
    [["Writing", "Checking"], "2 steps"],
  ])("steps %j read %j", (steps, text) => expect(stepsSummary(steps)).toBe(text));

  const settings = { answers_on: true, answer_provider: "ollama" as const, ollama_model: "qwen3:8b", anthropic_model: "", default_anthropic_model: "claude-sonnet", claude_code_model: "" };
  it.each([
    [{ answers_on: false }, null],
    [{}, "qwen3:8b"],
    [{ answer_provider: "anthropic" }, "claude-sonnet"],
    [{ answer_provider: "anthropic", anthropic_model: "claude-opus" }, "claude-opus"],
    [{ answer_provider: "claude_code" }, "Claude Code"],
    [{ answer_provider: "claude_code", claude_code_model: "opus" }, "Claude Code · opus"],
  ])("the model badge of %j is %j", (over, badge) => expect(modelBadge({ ...settings, ...over } as typeof settings)).toBe(badge));

  const now = new Date(2026, 11, 1, 10, 0, 0).getTime();
  it.each([
    [now - 59_000, now, "just now"],
    [now - 5 * 60_000, now, "5 min ago"],
    [now - 61 * 60_000, now, "1 h ago"],
    [new Date(2026, 10, 30, 23, 50).getTime(), new Date(2026, 11, 1, 0, 10).getTime(), "20 min ago"],
    [new Date(2026, 10, 30, 22, 0).getTime(), new Date(2026, 11, 1, 0, 10).getTime(), "yesterday"],
    [now - 6 * 86_400_000, now, "6 days ago"],
    [now - 7 * 86_400_000, now, "Nov 24"],
  ])("relativeTime(%d) at %d is %j", (then, at, text) => expect(relativeTime(then, at)).toBe(text));
});

describe("the chat history list", () => {
  const now = new Date(2026, 11, 15, 12, 0).getTime();
  const day = 86_400_000;
  const chat = (id: string, title: string, ago: number): Summary => ({ id, title, created: 0, updated: now - ago, turns: 1 });
  const list = [
    chat("a", "Kyoto trip plans", 60_000),
    chat("b", "Graph renderer", day),
    chat("c", "Kyoto temples", 3 * day),
    chat("d", "Embedding model", 10 * day),
    chat("e", "Old kyoto notes", 40 * day),
  ];
  it("groups by day labels in list order", () => {
    expect(groupChats(list, "", now).map((g) => [g.label, g.chats.map((c) => c.id)])).toEqual([
      ["Today", ["a"]],
      ["Yesterday", ["b"]],
      ["Previous 7 days", ["c"]],
      ["Previous 30 days", ["d"]],
      ["Earlier", ["e"]],
    ]);
  });
  it.each([
    ["kyoto", ["a", "c", "e"]],
    ["  KYOTO  temp ", ["c"]],
    ["kyoto graph", []],
  ])("the query %j finds %j", (q, ids) => expect(groupChats(list, q, now).flatMap((g) => g.chats.map((c) => c.id))).toEqual(ids));
});

describe("a question waiting for a model", () => {
  it("is the last turn when it found notes but got no written answer", () => {
    const found = turn({ id: 2, state: "done", sources: [src(1, "A")] });
    expect(waitingForModel([turn({ state: "done", text: "x" }), found])).toBe(found);
    expect(waitingForModel([found, turn({ id: 3, state: "done", text: "answered" })])).toBeUndefined();
    expect(waitingForModel([turn({ state: "done" })])).toBeUndefined();
    expect(waitingForModel([turn({ state: "error", sources: [src(1, "A")] })])).toBeUndefined();
    expect(waitingForModel([])).toBeUndefined();
  });
});
