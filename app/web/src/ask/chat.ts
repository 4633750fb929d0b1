// The one current chat of the window: asking, the answer stream, stopping, saving, the chat list,
// opening, renaming and deleting chats, continuing a chat a break ended, and saving an answer as a
// memory. Views read the `useChat` store; everything else goes through the functions below.
import { create } from "zustand";
import { api, askStream, type Summary } from "../bridge/facade";
import * as C from "../lib/chats";
import { publish } from "../lib/graphEvents";
import { registerCommands } from "../state/commands";

type Panel = {
  id: string | null;
  title: string;
  created: number;
  turns: C.Turn[];
  list: Summary[];
  view: "chat" | "history";
  brokeOff: { id: string; title: string } | null;
  lit: boolean;
};

const EMPTY = { id: null, title: "", created: 0, turns: [] as C.Turn[] };

export const useChat = create<Panel>(() => ({ ...EMPTY, list: [], view: "chat", brokeOff: null, lit: false }));

let generation = 0;
let turnIds = 0;
let pendingSave: Promise<unknown> = Promise.resolve();

const set = useChat.setState;
const get = useChat.getState;

export async function fetchChats(): Promise<void> {
  try {
    set({ list: await api.chatsList() });
  } catch (e) {
    console.error("Couldn't list the chats:", e);
  }
}

function saveChat(): void {
  const { id, title, created, turns } = get();
  const kept = C.storedTurns(turns);
  if (!id || kept.length === 0) return;
  const chat = { id, title, created, updated: Date.now(), turns: kept };
  pendingSave = api.chatSave(chat as unknown as Parameters<typeof api.chatSave>[0]).then(
    () => fetchChats(),
    (e) => console.error("Couldn't keep the chat:", e),
  );
}

function updateTurn(turnId: number, f: (t: C.Turn) => C.Turn): void {
  set(({ turns }) => ({ turns: turns.map((t) => (t.id === turnId ? f(t) : t)) }));
}

// The graph goes back to rest: the trace of the last answer is no longer shown.
export function clearAnswerLight(): void {
  if (!get().lit) return;
  set({ lit: false });
  publish({ kind: "clear" });
}

export function isAnswerLit(): boolean {
  return get().lit;
}

// Leaves the current chat: its answer stopped and saved, the empty chat current.
function reset(): void {
  stopAnswer();
  clearAnswerLight();
  set({ ...EMPTY });
}

export function askQuestion(text: string, options: { here?: boolean } = {}): void {
  const question = text.trim();
  if (!question) return;
  const now = Date.now();
  let remembered: { id: string; title: string } | null = null;
  if (C.isBreak(get().turns, now, options.here)) {
    const { id, title } = get();
    if (id) remembered = { id, title };
    reset();
  }
  const mine = ++generation;
  set(({ turns }) => ({ turns: turns.map((t) => (t.state === "working" ? { ...t, state: "stopped" } : t)) }));
  const { turns } = get();
  const history = C.historyOf(turns);
  const resume = C.resumeOf(turns);
  if (!get().id) set({ id: C.newChatId(new Date(now), Math.random()), title: C.chatTitle(question), created: now });
  const turn: C.Turn = { id: ++turnIds, question, text: "", steps: [], sources: [], state: "working", at: now };
  set({ turns: [...turns, turn], view: "chat", brokeOff: turns.length === 0 ? remembered : null });
  clearAnswerLight();
  let firstLit = true;
  void askStream(question, history, resume, (e) => {
    if (generation !== mine) return;
    if (e.kind === "lit") {
      // The first lit notes of an answer start its trace; later ones add to it.
      publish({ kind: "answer", trace: e.trace, extend: !firstLit });
      firstLit = false;
      set({ lit: true });
      return;
    }
    updateTurn(turn.id, (t) => C.applyEvent(t, e));
    if (e.kind === "done" || e.kind === "error") saveChat();
  });
}

// Once a model writes answers: the question that only found notes is asked again in its place.
export function answerWaitingQuestion(): void {
  const waiting = C.waitingForModel(get().turns);
  if (!waiting) return;
  set(({ turns }) => ({ turns: turns.filter((t) => t.id !== waiting.id) }));
  askQuestion(waiting.question, { here: true });
}

export function stopAnswer(): void {
  const working = get().turns.find((t) => t.state === "working");
  if (!working) return;
  generation++;
  api.answerCancel().catch(() => {});
  updateTurn(working.id, (t) => ({ ...t, state: "stopped" }));
  saveChat();
}

export function startNewChat(): void {
  if (get().turns.length) reset();
  set({ view: "chat", brokeOff: null });
}

function loaded(chat: C.Chat): void {
  reset();
  set({
    id: chat.id,
    title: chat.title,
    created: chat.created,
    turns: chat.turns.map((t) => ({ ...t, id: ++turnIds })),
    view: "chat",
    brokeOff: null,
  });
}

export async function openChat(id: string): Promise<void> {
  if (get().id === id) {
    set({ view: "chat" });
    return;
  }
  let chat: C.Chat;
  try {
    chat = (await api.chatLoad(id)) as unknown as C.Chat;
  } catch (e) {
    console.error("Couldn't open the chat:", e);
    return;
  }
  loaded(chat);
}

export async function renameChat(id: string, title: string): Promise<void> {
  const name = title.trim();
  if (!name) return;
  if (get().id === id) {
    set({ title: name });
    saveChat();
    return;
  }
  try {
    const chat = (await api.chatLoad(id)) as unknown as C.Chat;
    await api.chatSave({ ...chat, title: name } as unknown as Parameters<typeof api.chatSave>[0]);
  } catch (e) {
    console.error("Couldn't rename the chat:", e);
  }
  await fetchChats();
}

export async function deleteChat(id: string): Promise<void> {
  if (get().id === id) {
    reset();
    set({ brokeOff: null });
  }
  await pendingSave;
  try {
    await api.chatDelete(id);
  } catch (e) {
    console.error("Couldn't delete the chat:", e);
  }
  await fetchChats();
}

export async function continueBrokenOffChat(): Promise<void> {
  const { brokeOff, turns, id } = get();
  const first = turns[0];
  if (!brokeOff || !first) return;
  generation++;
  api.answerCancel().catch(() => {});
  set({ ...EMPTY, brokeOff: null });
  await pendingSave;
  if (id) await api.chatDelete(id).catch(() => {});
  await openChat(brokeOff.id);
  if (get().id === brokeOff.id) askQuestion(first.question, { here: true });
  else void fetchChats();

registerCommands([
  { id: "ask.rest", title: "Put the graph back to rest", category: "AI", keys: { key: "escape" }, hidden: true, when: isAnswerLit, run: clearAnswerLight },
]);
}

export function showChatView(view: "chat" | "history"): void {
  set({ view });
}

export async function saveTurnAsMemory(turnId: number): Promise<void> {
  const turn = get().turns.find((t) => t.id === turnId);
  if (!turn || turn.state !== "done" || !turn.text || turn.saved === "saving" || turn.saved === "saved") return;
  updateTurn(turnId, (t) => ({ ...t, saved: "saving" }));
  try {
    await api.saveAnswer(turn.question, turn.text, turn.sources.map((s) => s.title), turn.session ?? null);
    updateTurn(turnId, (t) => ({ ...t, saved: "saved" }));
    saveChat();
  } catch (e) {
    console.error("Couldn't save the answer:", e);
    updateTurn(turnId, (t) => ({ ...t, saved: "failed" }));
  }
}

export function ageCurrentChat(ms: number): void {
  set(({ turns }) => ({ turns: turns.map((t) => ({ ...t, at: t.at - ms })) }));
  saveChat();
}

const SAMPLES = [
  "What did we decide about the graph renderer?",
  "Which embedding model do we use and why?",
  "Summarize my notes on Kyoto",
  "How does the MCP server talk to Claude Code?",
  "What facts are due for a recheck?",
  "Where are the app settings kept?",
  "What's in my reading list on memory?",
  "How do I build with dictation?",
  "What did I learn about Whisper and short words?",
  "Which keyboard shortcuts does the app have?",
  "How are deleted notes handled?",
  "What's the plan for the memory layer tab?",
];

export async function addSampleChats(n: number): Promise<void> {
  const now = Date.now();
  for (let i = 0; i < n; i++) {
    const question = SAMPLES[i % SAMPLES.length];
    const when = now - Math.floor(Math.random() * 30 * 86_400_000);
    const turn: C.StoredTurn = { question, text: "A sample answer, made up by the developer panel.", steps: [], sources: [], state: "done", at: when };
    const chat = { id: `${C.newChatId(new Date(now), Math.random())}${i}`, title: C.chatTitle(question), created: when, updated: when, turns: [turn] };
    await api.chatSave(chat as unknown as Parameters<typeof api.chatSave>[0]).catch((e) => console.error("Couldn't keep the chat:", e));
  }
  await fetchChats();
}

void fetchChats();

registerCommands([
  { id: "ask.rest", title: "Put the graph back to rest", category: "AI", keys: { key: "escape" }, hidden: true, when: isAnswerLit, run: clearAnswerLight },
]);
