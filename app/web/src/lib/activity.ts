// The cortex's activity for the dashboard and the insight cards: periods and their days, who wrote
// a note, notes added by bucket and this week against the week before, the agents' calls as bars
// and heat strips, the actors table, and the texts and colours they share. Pure: every function takes "now" and the locale it needs.
import type { Graph, NoteSummary, UsageDay, UsageReport } from "../bridge/facade";
import { counts, unlinked } from "../graph/insights";

export type Period = "today" | "month" | "year";

export const PERIODS: { id: Period; label: string }[] = [
  { id: "today", label: "Today" },
  { id: "month", label: "Month" },
  { id: "year", label: "Year" },
];

export const whenText = (p: Period) => (p === "today" ? "today" : p === "month" ? "this month" : "this year");

const AGENT_FOLDERS = ["memory", "decisions", "facts"];
export const isAgentFolder = (folder: string) => AGENT_FOLDERS.includes(folder);

const DAY_MS = 86_400_000;
const midnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
const addDays = (d: Date, n: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
// Whole calendar days from a to b, whatever daylight saving does in between.
const daysBetween = (a: Date, b: Date) =>
  Math.round((Date.UTC(b.getFullYear(), b.getMonth(), b.getDate()) - Date.UTC(a.getFullYear(), a.getMonth(), a.getDate())) / DAY_MS);
export const isoDate = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;

// The period's first and last day, both at local midnight.
export function periodRange(p: Period, now: Date): { start: Date; end: Date } {
  const y = now.getFullYear();
  const m = now.getMonth();
  if (p === "today") return { start: midnight(now), end: midnight(now) };
  if (p === "month") return { start: new Date(y, m, 1), end: new Date(y, m + 1, 0) };
  return { start: new Date(y, 0, 1), end: new Date(y, 11, 31) };
}

// Days from the period's start to today, today included: what `usage` is asked for.
export const periodDays = (p: Period, now: Date) => daysBetween(periodRange(p, now).start, now) + 1;

// A note's time in milliseconds: a date alone (10 characters) is local midnight of that day.
export function noteTime(text: string | null | undefined): number | null {
  if (!text) return null;
  if (text.length === 10) {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
    return m ? new Date(+m[1], +m[2] - 1, +m[3]).getTime() : null;
  }
  const t = Date.parse(text);
  return Number.isNaN(t) ? null : t;
}

const touched = (n: NoteSummary) => noteTime(n.updated ?? n.created);

// Who wrote a note: the agent its source names, else "an agent" in an agent folder, else "you".
export function writerOf(n: Pick<NoteSummary, "source" | "folder">): string {
  if (n.source?.startsWith("agent:")) return n.source.slice("agent:".length);
  return isAgentFolder(n.folder) ? "an agent" : "you";
}

// --- Texts -------------------------------------------------------------------------------------

export const countText = (n: number, word: string, locale?: string) => `${n.toLocaleString(locale)} ${n === 1 ? word : word + "s"}`;
export const hourText = (h: number, locale?: string) => new Date(2000, 0, 1, h).toLocaleTimeString(locale, { hour: "numeric" });
export const dayText = (d: Date, locale?: string) => d.toLocaleDateString(locale, { weekday: "short", month: "short", day: "numeric" });
const shortMonth = (m: number, year: number, locale?: string) => new Date(year, m, 1).toLocaleDateString(locale, { month: "short" });
const longMonth = (m: number, year: number, locale?: string) => new Date(year, m, 1).toLocaleDateString(locale, { month: "long", year: "numeric" });
const fromIso = (date: string) => new Date(+date.slice(0, 4), +date.slice(5, 7) - 1, +date.slice(8, 10));

// --- Colours and heat --------------------------------------------------------------------------

const mix = (colour: string, percent: number) => `color-mix(in srgb, ${colour} ${percent}%, var(--surface))`;
const AGENT_COLOURS = ["var(--accent)", mix("var(--accent)", 62), mix("var(--accent)", 36), "var(--text-dim)", "var(--text-faint)"];
// An agent's colour by its place in the report's agents (-1 when it is not among them).
export const agentColour = (index: number) => AGENT_COLOURS[index] ?? mix("var(--text-faint)", 55);
export const USER_COLOUR = "var(--text-faint)";

export const heatLevel = (c: number, max: number) => (c === 0 ? 0 : Math.min(4, Math.ceil((c / Math.max(1, max)) * 4)));

// --- Notes added -------------------------------------------------------------------------------

// One bar of a chart: its axis label (or none), its title, whether it lies ahead of now.
export type Slot = { label: string | null; title: string; future: boolean };
export type AddedBucket = Slot & { agents: number; you: number };

const HOUR_LABELS = [0, 6, 12, 18];

// The slots of a period, and which slot a time falls in (-1 outside the period).
function slots(p: Period, now: Date, locale?: string): { slots: Slot[]; index: (t: Date) => number } {
  const y = now.getFullYear();
  const m = now.getMonth();
  if (p === "today") {
    return {
      slots: Array.from({ length: 24 }, (_, h) => ({ label: HOUR_LABELS.includes(h) ? hourText(h, locale) : null, title: hourText(h, locale), future: h > now.getHours() })),
      index: (t) => (isoDate(t) === isoDate(now) ? t.getHours() : -1),
    };
  }
  if (p === "month") {
    const last = new Date(y, m + 1, 0).getDate();
    return {
      slots: Array.from({ length: last }, (_, i) => {
        const day = new Date(y, m, i + 1);
        return { label: i === 0 || (i + 1) % 5 === 0 ? String(i + 1) : null, title: dayText(day, locale), future: day.getTime() > now.getTime() };
      }),
      index: (t) => (t.getFullYear() === y && t.getMonth() === m ? t.getDate() - 1 : -1),
    };
  }
  return {
    slots: Array.from({ length: 12 }, (_, i) => ({ label: shortMonth(i, y, locale), title: longMonth(i, y, locale), future: new Date(y, i, 1).getTime() > now.getTime() })),
    index: (t) => (t.getFullYear() === y ? t.getMonth() : -1),
  };
}

// The notes created in the period, by bucket, for the agents and for the person.
export function notesAdded(p: Period, now: Date, dated: NoteSummary[], locale?: string): { buckets: AddedBucket[]; agents: number; you: number } {
  const { slots: list, index } = slots(p, now, locale);
  const buckets = list.map((s) => ({ ...s, agents: 0, you: 0 }));
  const { start, end } = periodRange(p, now);
  const from = start.getTime();
  const until = addDays(end, 1).getTime();
  let agents = 0;
  let you = 0;
  for (const n of dated) {
    const t = noteTime(n.created);
    if (t === null || t < from || t >= until) continue;
    const b = buckets[index(new Date(t))];
    if (isAgentFolder(n.folder)) {
      agents++;
      if (b) b.agents++;
    } else {
      you++;
      if (b) b.you++;
    }
  }
  return { buckets, agents, you };
}

// --- Calls -------------------------------------------------------------------------------------

export type CallBar = Slot & { calls: number; split: number[] | null };

const dayOf = (r: UsageReport) => new Map(r.daily.map((d) => [d.date, d]));

// The calls chart's bars: by hour today (no split by agent), by day for the month, by month for
// the year.
export function callBars(p: Period, now: Date, r: UsageReport, locale?: string): CallBar[] {
  const { slots: list } = slots(p, now, locale);
  if (p === "today") return list.map((s, h) => ({ ...s, calls: r.hours[h] ?? 0, split: null }));
  const days = dayOf(r);
  const y = now.getFullYear();
  if (p === "month") {
    return list.map((s, i) => {
      const d = days.get(isoDate(new Date(y, now.getMonth(), i + 1)));
      return { ...s, calls: d?.calls ?? 0, split: d ? [...d.agents] : r.agents.map(() => 0) };
    });
  }
  const bars = list.map((s) => ({ ...s, calls: 0, split: r.agents.map(() => 0) }));
  for (const d of r.daily) {
    if (+d.date.slice(0, 4) !== y) continue;
    const bar = bars[+d.date.slice(5, 7) - 1];
    bar.calls += d.calls;
    d.agents.forEach((c, i) => (bar.split[i] = (bar.split[i] ?? 0) + c));
  }
  return bars;
}

export const largest = (values: number[]) => Math.max(1, ...values);

// A bar's tooltip: the title and its calls, then each agent that made some; none for the future.
export function callTip(bar: CallBar, agents: string[], locale?: string): string | null {
  if (bar.future) return null;
  const lines = [`${bar.title}: ${countText(bar.calls, "call", locale)}`];
  bar.split?.forEach((c, i) => c > 0 && lines.push(`${agents[i] ?? ""} ${c.toLocaleString(locale)}`));
  return lines.join("\n");
}

export type HeatCell =
  | { kind: "blank" }
  | { kind: "future"; day: number | null }
  | { kind: "count"; count: number; level: number; tip: string; day: number | null };

export type HeatStrip =
  | { kind: "hours"; cells: HeatCell[]; labels: (string | null)[] }
  | { kind: "days"; cells: HeatCell[] }
  | { kind: "weeks"; weeks: HeatCell[][]; months: (string | null)[] };

// The heat strip at the top of the agents' activity: hours today, the days of the month, or the
// year as week columns from Monday to Sunday.
export function heatStrip(p: Period, now: Date, r: UsageReport, locale?: string): HeatStrip {
  const days = dayOf(r);
  const today = midnight(now);
  type Raw = { kind: "blank" } | { kind: "future"; day: number | null } | { kind: "count"; count: number; tip: string; day: number | null };
  const dayCell = (d: Date, numbered: boolean): Raw => {
    const day = numbered ? d.getDate() : null;
    if (d.getTime() > today.getTime()) return { kind: "future", day };
    const count = days.get(isoDate(d))?.calls ?? 0;
    return { kind: "count", count, tip: `${countText(count, "call", locale)} · ${dayText(d, locale)}`, day };
  };
  const heat = (raw: Raw[]): HeatCell[] => {
    const max = Math.max(0, ...raw.map((c) => (c.kind === "count" ? c.count : 0)));
    return raw.map((c) => (c.kind === "count" ? { ...c, level: heatLevel(c.count, max) } : c));
  };
  if (p === "today") {
    const raw: Raw[] = Array.from({ length: 24 }, (_, h) =>
      h > now.getHours() ? { kind: "future", day: null } : { kind: "count", count: r.hours[h] ?? 0, tip: `${countText(r.hours[h] ?? 0, "call", locale)} · ${hourText(h, locale)}`, day: null },
    );
    return { kind: "hours", cells: heat(raw), labels: Array.from({ length: 24 }, (_, h) => (HOUR_LABELS.includes(h) ? hourText(h, locale) : null)) };
  }
  const { start, end } = periodRange(p, now);
  if (p === "month") {
    const raw = Array.from({ length: end.getDate() }, (_, i) => dayCell(new Date(start.getFullYear(), start.getMonth(), i + 1), true));
    return { kind: "days", cells: heat(raw) };
  }
  const first = addDays(start, -((start.getDay() + 6) % 7));
  const last = addDays(end, 6 - ((end.getDay() + 6) % 7));
  const count = (daysBetween(first, last) + 1) / 7;
  const raw: Raw[] = [];
  const months: (string | null)[] = [];
  for (let w = 0; w < count; w++) {
    months.push(null);
    for (let d = 0; d < 7; d++) {
      const day = addDays(first, w * 7 + d);
      if (day.getFullYear() !== start.getFullYear()) {
        raw.push({ kind: "blank" });
        continue;
      }
      if (day.getDate() === 1) months[w] = shortMonth(day.getMonth(), day.getFullYear(), locale);
      raw.push(dayCell(day, false));
    }
  }
  const cells = heat(raw);
  return { kind: "weeks", weeks: Array.from({ length: count }, (_, w) => cells.slice(w * 7, w * 7 + 7)), months };
}

// The day with the most calls (the later one on a tie); none when no day has a call.
export function mostActiveDay(r: UsageReport): UsageDay | null {
  let best: UsageDay | null = null;
  for (const d of r.daily) if (d.calls > 0 && (!best || d.calls >= best.calls)) best = d;
  return best;
}

export const mostActiveDayText = (d: UsageDay, locale?: string) => dayText(fromIso(d.date), locale);

// The first hour with the most calls; none when every hour is 0.
export function peakHour(hours: number[]): number | null {
  let best: number | null = null;
  hours.forEach((c, h) => {
    if (c > 0 && (best === null || c > hours[best])) best = h;
  });
  return best;
}

// --- Notes and people --------------------------------------------------------------------------

// The dated notes changed most recently, newest first.
export function changedLately(dated: NoteSummary[], max = 8): NoteSummary[] {
  return dated
    .map((n) => ({ n, t: touched(n) }))
    .filter((x): x is { n: NoteSummary; t: number } => x.t !== null)
    .sort((a, b) => b.t - a.t)
    .slice(0, max)
    .map((x) => x.n);
}

export type Week = { agents: number; you: number; agentsTrend: number; youTrend: number; recent: NoteSummary[] };

// This week's new notes against the week before, by the agents (their folders) and by the
// person, and the five notes changed last. A note's age counts for this week below 7 days, for
// the week before below 14; a note created in the future counts nowhere.
export function thisWeek(dated: NoteSummary[], now: number): Week {
  const n = { agents: [0, 0], you: [0, 0] };
  for (const note of dated) {
    const created = noteTime(note.created);
    if (created === null) continue;
    const age = now - created;
    if (age < 0 || age >= 14 * DAY_MS) continue;
    n[isAgentFolder(note.folder) ? "agents" : "you"][age < 7 * DAY_MS ? 0 : 1]++;
  }
  return { agents: n.agents[0], you: n.you[0], agentsTrend: n.agents[0] - n.agents[1], youTrend: n.you[0] - n.you[1], recent: changedLately(dated, 5) };
}

export type Actor = { name: string; colour: string; notes: number; calls: number | null; last: number | null };

const later = (a: number | null, b: number | null) => (a === null ? b : b === null ? a : Math.max(a, b));

// Who writes: "You" with the person's notes, then every agent of the report and every writer of a
// dated note in an agent folder, by notes and calls (most first; ties keep their first order).
export function actors(userNotes: number, dated: NoteSummary[], r: UsageReport | null): Actor[] {
  const names = r?.agents.map((a) => a.name) ?? [];
  let yourLast: number | null = null;
  for (const n of dated) if (!isAgentFolder(n.folder)) yourLast = later(yourLast, touched(n));
  const others = new Map<string, Actor>();
  r?.agents.forEach((a, i) => others.set(a.name, { name: a.name, colour: agentColour(i), notes: 0, calls: a.calls, last: noteTime(a.last) }));
  for (const n of dated) {
    if (!isAgentFolder(n.folder)) continue;
    const name = writerOf(n);
    let actor = others.get(name);
    if (!actor) others.set(name, (actor = { name, colour: agentColour(names.indexOf(name)), notes: 0, calls: 0, last: null }));
    actor.notes++;
    actor.last = later(actor.last, touched(n));
  }
  const rest = [...others.values()].sort((a, b) => b.notes + (b.calls ?? 0) - (a.notes + (a.calls ?? 0)));
  return [{ name: "You", colour: USER_COLOUR, notes: userNotes, calls: null, last: yourLast }, ...rest];
}

// --- The graph ---------------------------------------------------------------------------------

export type CortexFigures = {
  notes: number;
  files: number;
  byFolder: Record<string, number>;
  links: number;
  keptByAgents: number;
  unlinked: number;
  superseded: number;
  deprecated: number;
  retired: number;
};

export function cortexFigures(g: Graph): CortexFigures {
  const c = counts(g);
  const where = (folder: string, status: string) => g.nodes.filter((n) => n.folder === folder && n.status === status).length;
  return {
    ...c,
    keptByAgents: AGENT_FOLDERS.reduce((s, f) => s + (c.byFolder[f] ?? 0), 0),
    unlinked: unlinked(g).length,
    superseded: where("decisions", "superseded"),
    deprecated: where("decisions", "deprecated"),
    retired: where("facts", "retired"),
  };
}
