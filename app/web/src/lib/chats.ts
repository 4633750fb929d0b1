// The chat model's pure parts: chat ids and titles, how each answer event changes a turn, what a
// question sends along (history, resume), the break rule, the steps summary, the model badge,
// relative times and the grouping of the chat history list.
import type { Event, HistoryTurn, SettingsView, Session, Source, StepNote, Summary } from "../bridge/native";
import { displayTitle } from "./displayTitle";

export const BREAK_MS = 3_600_000;

export type TurnState = "working" | "done" | "error" | "stopped";

export type StoredTurn = {
  question: string;
  text: string;
  steps: string[];
  sources: Source[];
  state: Exclude<TurnState, "working">;
  at: number;
  error?: string;
  session?: Session;
  saved?: "saved";
};

export type Turn = Omit<StoredTurn, "state" | "saved"> & { id: number; state: TurnState; saved?: "saving" | "saved" | "failed" };

export type Chat = { id: string; title: string; created: number; updated: number; turns: StoredTurn[] };

const two = (n: number) => String(n).padStart(2, "0");

// Local date and time, then four base-36 digits of chance: ids sort by creation time.
export function newChatId(now: Date, random: number): string {
  const stamp = `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}-${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
  return `${stamp}-${random.toString(36).slice(2, 6)}`;
}

export function chatTitle(question: string): string {
  const line = question.trim().split("\n")[0].trim();
  if (line.length <= 60) return line;
  let cut = line.slice(0, 60);
  const space = cut.lastIndexOf(" ");
  if (space > 30) cut = cut.slice(0, space);
  return cut.replace(/[\s,.;:–-]+$/u, "") + "…";
}

// A step's line as shown: the note its label names by the stored title is named by the title's
// plain text instead ("Reading Ajv npm · fast validator").
export function stepLabel(label: string, note: StepNote | null): string {
  if (!note || !label.endsWith(note.title)) return label;
  return label.slice(0, label.length - note.title.length) + displayTitle(note.title, note.path);
}

// One answer event applied to the turn being answered; `done` and `error` end it.
export function applyEvent(turn: Turn, e: Event): Turn {
  switch (e.kind) {
    case "step":
      return { ...turn, steps: [...turn.steps, stepLabel(e.label, e.note)] };
    case "token":
      return { ...turn, text: turn.text + e.text };
    case "discard":
      return { ...turn, text: "" };
    case "sources":
      return { ...turn, sources: e.notes };
    case "session":
      return { ...turn, session: { agent: e.agent, id: e.id, resume: e.resume } };
    case "done":
      return { ...turn, text: turn.text.trim(), state: "done" };
    case "error":
      return { ...turn, state: "error", error: e.message };
    case "lit":
      return turn;
  }
}

// What a follow-up question carries: the answered turns with text, in order.
// The last turn when it found notes but had no model to write the answer: answered again once a
// model is chosen.
export function waitingForModel(turns: Turn[]): Turn | undefined {
  const last = turns[turns.length - 1];
  return last && last.state === "done" && !last.text && last.sources.length > 0 ? last : undefined;
}

export function historyOf(turns: Turn[]): HistoryTurn[] {
  return turns
    .filter((t) => t.state === "done" && t.text !== "")
    .map((t) => ({ question: t.question, answer: t.text, sources: t.sources.map((s) => s.note_id) }));
}

// The agent session to continue: the latest turn's that has one.
export function resumeOf(turns: Turn[]): string | null {
  for (let i = turns.length - 1; i >= 0; i--) if (turns[i].session) return turns[i].session!.id;
  return null;
}

export function isBreak(turns: Turn[], now: number, here = false): boolean {
  const last = turns[turns.length - 1];
  return !!last && !here && now - last.at > BREAK_MS;
}

// The turns as kept in the chat file: answered ones only, without the local id.
export function storedTurns(turns: Turn[]): StoredTurn[] {
  return turns
    .filter((t) => t.state !== "working")
    .map(({ id: _id, saved, ...t }) => ({ ...t, state: t.state as StoredTurn["state"], ...(saved === "saved" ? { saved } : { saved: undefined }) }))
    .map((t) => JSON.parse(JSON.stringify(t)) as StoredTurn);
}

function times(n: number): string {
  return n === 1 ? "once" : n === 2 ? "twice" : `${n} times`;
}

export function stepsSummary(steps: string[]): string {
  const count = (p: string) => steps.filter((s) => s.startsWith(p)).length;
  const [searched, read, followed] = [count("Searching"), count("Reading"), count("Following")];
  const parts = [
    searched ? `Searched ${times(searched)}` : "",
    read ? `read ${read} note${read === 1 ? "" : "s"}` : "",
    followed ? `followed links ${times(followed)}` : "",
  ].filter(Boolean);
  const text = parts.length ? parts.join(", ") : `${steps.length} step${steps.length === 1 ? "" : "s"}`;
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function modelBadge(s: Pick<SettingsView, "answers_on" | "answer_provider" | "ollama_model" | "anthropic_model" | "default_anthropic_model" | "claude_code_model">): string | null {
  if (!s.answers_on) return null;
  switch (s.answer_provider) {
    case "ollama":
      return s.ollama_model || null;
    case "anthropic":
      return s.anthropic_model || s.default_anthropic_model;
    case "claude_code":
      return s.claude_code_model ? `Claude Code · ${s.claude_code_model}` : "Claude Code";
  }
  return null;
}

// Whole calendar days between two local dates, midnight to midnight.
function calendarDays(then: number, now: number): number {
  const a = new Date(then);
  const b = new Date(now);
  const midnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  return Math.round((midnight(b) - midnight(a)) / 86_400_000);
}

export function relativeTime(ms: number, now: number): string {
  const s = (now - ms) / 1000;
  if (s < 60) return "just now";
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  const days = calendarDays(ms, now);
  if (days <= 0) return `${Math.floor(s / 3600)} h ago`;
  if (days === 1) return "yesterday";
  if (days < 7) return `${days} days ago`;
  return new Date(ms).toLocaleDateString("en", { month: "short", day: "numeric" });
}

export function groupLabel(ms: number, now: number): string {
  const days = calendarDays(ms, now);
  if (days <= 0) return "Today";
  if (days === 1) return "Yesterday";
  if (days < 7) return "Previous 7 days";
  if (days < 30) return "Previous 30 days";
  return "Earlier";
}

// The history list: the chats whose titles hold every word of the query, under their day labels,
// in list order.
export function groupChats(list: Summary[], query: string, now: number): { label: string; chats: Summary[] }[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  const groups: { label: string; chats: Summary[] }[] = [];
  for (const c of list) {
    const title = c.title.toLowerCase();
    if (!words.every((w) => title.includes(w))) continue;
    const label = groupLabel(c.updated, now);
    const last = groups[groups.length - 1];
    if (last?.label === label) last.chats.push(c);
    else groups.push({ label, chats: [c] });
  }
  return groups;
}

export function folderOf(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}
