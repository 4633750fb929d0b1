import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Event, HistoryTurn } from "../bridge/native";

// A scripted back end: every question is recorded with its event sink; chats live in a map.
type Asked = { question: string; history: HistoryTurn[]; resume: string | null; send: (e: Event) => void };
const asked: Asked[] = [];
const files = new Map<string, { id: string; title: string; updated: number; turns: unknown[] }>();
const calls: string[] = [];
vi.mock("../bridge/facade", () => ({
  askStream: async (question: string, history: HistoryTurn[], resume: string | null, send: (e: Event) => void) => void asked.push({ question, history, resume, send }),
  api: {
    chatsList: async () => [...files.values()].map((c) => ({ id: c.id, title: c.title, created: 0, updated: c.updated, turns: c.turns.length })),
    chatLoad: async (id: string) => {
      if (!files.has(id)) throw `No chat ${id}`;
      return structuredClone(files.get(id));
    },
    chatSave: async (chat: { id: string; title: string; updated: number; turns: unknown[] }) => void files.set(chat.id, structuredClone(chat)),
    chatDelete: async (id: string) => void (calls.push(`delete ${id}`), files.delete(id)),
    answerCancel: async () => void calls.push("cancel"),
    saveAnswer: async (...a: unknown[]) => void calls.push(`save_answer ${JSON.stringify(a)}`),
  },
}));

let chat: typeof import("./chat");
const T0 = new Date(2026, 11, 1, 10, 0, 0).getTime();
beforeEach(async () => {
  asked.length = 0;
  files.clear();
  calls.length = 0;
  vi.resetModules();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(T0);
  chat = await import("./chat");
});
const state = () => chat.useChat.getState();
const answer = (a: Asked, text: string, ...extra: Event[]) => {
  a.send({ kind: "step", label: "Searching x", note: null });
  a.send({ kind: "token", text });
  extra.forEach(a.send);
  a.send({ kind: "done" });
};
const flush = () => new Promise((r) => setTimeout(r, 0));

describe("the chat model", () => {
  it("starts a chat on the first question, saves it when answered and sends history with the next", async () => {
    chat.askQuestion("  What about Kyoto?  ");
    expect(state()).toMatchObject({ id: "20261201-100000-" + state().id!.slice(16), title: "What about Kyoto?", created: T0 });
    expect(files.size).toBe(0); // a chat whose only turn is working is not kept
    answer(asked[0], "Rain [[Kyoto]]", { kind: "sources", notes: [{ n: 1, note_id: "k", path: "Kyoto.md", title: "Kyoto" }] }, { kind: "session", agent: "Claude Code", id: "s1", resume: null });
    await flush();
    expect(files.get(state().id!)).toMatchObject({ title: "What about Kyoto?", updated: T0, turns: [{ question: "What about Kyoto?", text: "Rain [[Kyoto]]", state: "done", at: T0 }] });
    expect(state().list.map((c) => c.id)).toEqual([state().id]);
    chat.askQuestion("And temples?");
    expect(asked[1]).toMatchObject({ history: [{ question: "What about Kyoto?", answer: "Rain [[Kyoto]]", sources: ["k"] }], resume: "s1" });
  });

  it("marks a replaced answer stopped and drops its late tokens", () => {
    chat.askQuestion("first");
    asked[0].send({ kind: "token", text: "early " });
    chat.askQuestion("second");
    asked[0].send({ kind: "token", text: "late" });
    asked[1].send({ kind: "token", text: "fresh" });
    expect(state().turns.map((t) => [t.question, t.text, t.state])).toEqual([
      ["first", "early ", "stopped"],
      ["second", "fresh", "working"],
    ]);
    expect(asked[1].history).toEqual([]);
  });

  it("stops an answer: cancels it, keeps it stopped and drops what comes after", async () => {
    chat.askQuestion("first");
    chat.stopAnswer();
    asked[0].send({ kind: "token", text: "late" });
    asked[0].send({ kind: "done" });
    await flush();
    expect(calls).toEqual(["cancel"]);
    expect(state().turns[0]).toMatchObject({ text: "", state: "stopped" });
    expect(files.get(state().id!)!.turns).toMatchObject([{ state: "stopped" }]);
  });

  it("keeps an error as the turn's state and message", async () => {
    chat.askQuestion("q");
    asked[0].send({ kind: "error", message: "Ollama isn't running" });
    await flush();
    expect(files.get(state().id!)!.turns).toMatchObject([{ state: "error", error: "Ollama isn't running" }]);
  });

  it.each([
    [59, false],
    [61, true],
  ])("a question %d minutes after the last starts a new chat: %s", async (minutes, broken) => {
    chat.askQuestion("Kyoto?");
    answer(asked[0], "Rain");
    await flush();
    const first = state().id;
    vi.setSystemTime(T0 + minutes * 60_000);
    chat.askQuestion("Temples?");
    if (!broken) {
      expect(state()).toMatchObject({ id: first, brokeOff: null });
      expect(asked[1].history).toHaveLength(1);
      return;
    }
    expect(state().id).not.toBe(first);
    expect(state()).toMatchObject({ title: "Temples?", brokeOff: { id: first, title: "Kyoto?" } });
    expect(asked[1]).toMatchObject({ history: [], resume: null });
    answer(asked[1], "Old");
    chat.askQuestion("More?");
    expect(state().brokeOff).toBeNull();
  });

  it("continues the chat a break ended: the question joins it and the new chat goes to the trash", async () => {
    chat.askQuestion("Kyoto?");
    answer(asked[0], "Rain", { kind: "session", agent: "Claude Code", id: "s1", resume: null });
    await flush();
    const first = state().id!;
    vi.setSystemTime(T0 + 2 * 3_600_000);
    chat.askQuestion("Temples?");
    answer(asked[1], "Many");
    await flush();
    const second = state().id!;
    await chat.continueBrokenOffChat();
    expect(calls).toEqual(["cancel", `delete ${second}`]);
    expect(state()).toMatchObject({ id: first, brokeOff: null });
    expect(state().turns.map((t) => [t.question, t.state])).toEqual([
      ["Kyoto?", "done"],
      ["Temples?", "working"],
    ]);
    expect(asked[2]).toMatchObject({ question: "Temples?", history: [{ question: "Kyoto?", answer: "Rain" }], resume: "s1" });
    expect([...files.keys()]).toEqual([first]);
  });

  it("opens, renames and deletes saved chats", async () => {
    chat.askQuestion("One?");
    answer(asked[0], "1");
    await flush();
    const one = state().id!;
    chat.startNewChat();
    expect(state()).toMatchObject({ id: null, title: "", turns: [] });
    await chat.renameChat(one, "  Renamed  ");
    expect(files.get(one)).toMatchObject({ title: "Renamed", updated: T0 });
    await chat.openChat(one);
    expect(state()).toMatchObject({ id: one, title: "Renamed", turns: [{ question: "One?", state: "done" }] });
    await chat.openChat("missing");
    expect(state().id).toBe(one);
    await chat.deleteChat(one);
    expect(state()).toMatchObject({ id: null, turns: [], list: [] });
    expect(files.size).toBe(0);
  });

  it("sends the answer's lit notes to the graph, and puts the graph back to rest", async () => {
    const graph = await import("../lib/graphEvents");
    const seen: unknown[] = [];
    graph.subscribe((e) => seen.push(e));
    const a = { from: null, to: "a", strength: 1, via: false };
    const b = { from: "a", to: "b", strength: 1, via: false };
    chat.askQuestion("first");
    asked[0].send({ kind: "lit", trace: [a] });
    asked[0].send({ kind: "lit", trace: [b] });
    expect(graph.lastTrace()).toEqual([a, b]);
    expect(chat.isAnswerLit()).toBe(true);
    chat.askQuestion("second");
    asked[0].send({ kind: "lit", trace: [a] }); // a replaced answer lights nothing
    asked[1].send({ kind: "lit", trace: [b] });
    chat.clearAnswerLight();
    chat.clearAnswerLight();
    expect(seen).toEqual([
      { kind: "answer", trace: [a], extend: false },
      { kind: "answer", trace: [b], extend: true },
      { kind: "clear" },
      { kind: "answer", trace: [b], extend: false },
      { kind: "clear" },
    ]);
    expect(graph.lastTrace()).toBeNull();
    expect(chat.isAnswerLit()).toBe(false);
  });

  it("saves an answer as a memory with the titles of its sources, and marks the turn", async () => {
    chat.askQuestion("Kyoto?");
    answer(asked[0], "Rain", { kind: "sources", notes: [{ n: 1, note_id: "k", path: "Kyoto.md", title: "Kyoto" }] });
    await chat.saveTurnAsMemory(state().turns[0].id);
    expect(calls).toEqual([`save_answer ["Kyoto?","Rain",["Kyoto"],null]`]);
    await flush();
    expect(files.get(state().id!)!.turns).toMatchObject([{ saved: "saved" }]);
  });
});
