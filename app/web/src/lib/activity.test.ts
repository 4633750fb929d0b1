import { describe, expect, it } from "vitest";
import type { Graph, NoteSummary, UsageReport } from "../bridge/facade";
import * as A from "./activity";

const at = (y: number, m: number, d: number, h = 12, min = 0) => new Date(y, m - 1, d, h, min);
const note = (path: string, folder: string, created: string | null, extra: Partial<NoteSummary> = {}): NoteSummary => ({
  id: path, path, title: path, folder: folder as NoteSummary["folder"], kind: null, status: null, source: null, created, updated: null, review_due: null, ...extra,
});

function report(daily: [string, number, number[]][], agents: [string, number, string | null][] = [], hours: number[] = new Array(24).fill(0)): UsageReport {
  const total = daily.reduce((s, [, c]) => s + c, 0);
  return {
    days: daily.length, since: daily[0]?.[0] ?? "", total, failed: 0, first_call: total ? "2020-01-01T00:00:00Z" : null, last_call: null,
    agents: agents.map(([name, calls, last]) => ({ name, calls, failed: 0, last })), tools: [],
    daily: daily.map(([date, calls, split]) => ({ date, calls, agents: split })), hours, active_days: 0, current_streak: 0, longest_streak: 0,
  };
}

describe("periods", () => {
  it.each([
    ["today", at(2026, 12, 18, 15), 1, "2026-12-18", "2026-12-18"],
    ["month", at(2026, 12, 18, 15), 18, "2026-12-01", "2026-12-31"],
    ["year", at(2026, 12, 18, 15), 352, "2026-01-01", "2026-12-31"],
    ["year", at(2027, 1, 1, 0, 5), 1, "2027-01-01", "2027-12-31"],
    ["month", at(2026, 3, 31, 23, 59), 31, "2026-03-01", "2026-03-31"],
    ["month", at(2028, 2, 29), 29, "2028-02-01", "2028-02-29"],
    ["year", at(2028, 12, 31), 366, "2028-01-01", "2028-12-31"],
  ] as const)("%s on %s asks for %i days", (period, now, days, start, end) => {
    expect(A.periodDays(period, now)).toBe(days);
    const r = A.periodRange(period, now);
    expect([A.isoDate(r.start), A.isoDate(r.end), r.start.getHours(), r.end.getHours()]).toEqual([start, end, 0, 0]);
  });
});

describe("notes", () => {
  it.each([
    [{ source: "agent:codex", folder: "memory" }, "codex"],
    [{ source: "agent:claude-code", folder: "user" }, "claude-code"],
    [{ source: null, folder: "memory" }, "an agent"],
    [{ source: "human", folder: "facts" }, "an agent"],
    [{ source: "agent", folder: "decisions" }, "an agent"],
    [{ source: null, folder: "user" }, "you"],
  ] as const)("the writer of %o is %s", (n, writer) => {
    expect(A.writerOf(n as Pick<NoteSummary, "source" | "folder">)).toBe(writer);
  });

  it.each([
    ["2025-03-04", at(2025, 3, 4, 0).getTime()],
    ["2025-03-04T09:30:00Z", Date.UTC(2025, 2, 4, 9, 30)],
    ["2025-3-4xx", null],
    ["yesterday", null],
    ["2025-13-xx", null],
    [null, null],
  ])("the time of %s", (text, ms) => {
    expect(A.noteTime(text)).toBe(ms);
  });

  it("puts a note dated by day alone into hour 0 today and day 4 of the month", () => {
    const dated = [note("a.md", "user", "2025-03-04"), note("memory/b.md", "memory", "2025-03-04T23:59:00"), note("c.md", "user", "2025-03-05T00:00:00"), note("d.md", "user", "bad")];
    const today = A.notesAdded("today", at(2025, 3, 4, 12), dated);
    expect([today.you, today.agents]).toEqual([1, 1]);
    expect(today.buckets[0]).toMatchObject({ you: 1, agents: 0, future: false });
    expect(today.buckets[23]).toMatchObject({ you: 0, agents: 1, future: true });
    expect(today.buckets.filter((b) => b.future).length).toBe(11);
    const month = A.notesAdded("month", at(2025, 3, 4, 12), dated, "en-US");
    expect([month.you, month.agents, month.buckets.length]).toEqual([2, 1, 31]);
    expect(month.buckets[3]).toMatchObject({ you: 1, agents: 1, label: null, title: "Tue, Mar 4", future: false });
    expect(month.buckets[4]).toMatchObject({ you: 1, label: "5", future: true });
    expect(month.buckets.map((b) => b.label).filter(Boolean)).toEqual(["1", "5", "10", "15", "20", "25", "30"]);
    const year = A.notesAdded("year", at(2025, 3, 4, 12), dated, "en-US");
    expect(year.buckets[2]).toMatchObject({ you: 2, agents: 1, label: "Mar", title: "March 2025", future: false });
    expect(year.buckets.map((b) => b.future)).toEqual([false, false, false, ...new Array(9).fill(true)]);
  });

  it("lists what changed lately by updated, else created, newest first", () => {
    const dated = [
      note("a.md", "user", "2025-03-01"),
      note("b.md", "user", "2025-03-02", { updated: "2025-03-09T10:00:00Z" }),
      note("c.md", "user", "2025-03-05"),
      note("d.md", "user", "nonsense"),
    ];
    expect(A.changedLately(dated).map((n) => n.path)).toEqual(["b.md", "c.md", "a.md"]);
    expect(A.changedLately(dated, 2).map((n) => n.path)).toEqual(["b.md", "c.md"]);
  });
});

describe("actors", () => {
  it("makes writers of agent notes into actors, even without calls, and orders by notes and calls", () => {
    const r = report([["2025-03-04", 9, [7, 2]]], [["claude-code", 7, "2025-03-04T10:00:00Z"], ["codex", 2, "2025-03-03T10:00:00Z"]]);
    const dated = [
      note("memory/a.md", "memory", "2025-03-04T11:00:00Z", { source: "agent:cursor" }),
      note("memory/b.md", "memory", "2025-03-04T12:00:00Z", { source: "agent:codex" }),
      note("memory/c.md", "memory", "2025-03-01"),
      note("facts/d.md", "facts", "2025-03-02", { source: "agent:cursor", updated: "2025-03-06T00:00:00Z" }),
      note("Mine.md", "user", "2025-03-02", { updated: "2025-03-03T08:00:00Z" }),
    ];
    const rows = A.actors(12, dated, r);
    expect(rows.map((a) => [a.name, a.notes, a.calls])).toEqual([
      ["You", 12, null],
      ["claude-code", 0, 7],
      ["codex", 1, 2],
      ["cursor", 2, 0],
      ["an agent", 1, 0],
    ]);
    expect(rows[0].last).toBe(Date.UTC(2025, 2, 3, 8));
    expect(rows[2].last).toBe(Date.UTC(2025, 2, 4, 12));
    expect(rows[3].last).toBe(Date.UTC(2025, 2, 6));
    expect(rows.map((a) => a.colour)).toEqual([A.USER_COLOUR, A.agentColour(0), A.agentColour(1), A.agentColour(-1), A.agentColour(-1)]);
    expect(A.actors(0, [], null)).toEqual([{ name: "You", colour: A.USER_COLOUR, notes: 0, calls: null, last: null }]);
  });

  it.each([
    [0, "var(--accent)"],
    [1, "color-mix(in srgb, var(--accent) 62%, var(--surface))"],
    [2, "color-mix(in srgb, var(--accent) 36%, var(--surface))"],
    [3, "var(--text-dim)"],
    [4, "var(--text-faint)"],
    [5, "color-mix(in srgb, var(--text-faint) 55%, var(--surface))"],
    [-1, "color-mix(in srgb, var(--text-faint) 55%, var(--surface))"],
  ])("agent %i is drawn in %s", (i, colour) => expect(A.agentColour(i)).toBe(colour));
});

describe("calls", () => {
  it.each([
    [0, 10, 0], [1, 10, 1], [3, 10, 2], [10, 10, 4], [7, 10, 3], [5, 0, 4], [1, 1000, 1],
  ])("a count of %i against %i is level %i", (c, m, level) => expect(A.heatLevel(c, m)).toBe(level));

  it.each([
    [1, "call", "1 call"], [0, "call", "0 calls"], [1234, "note", "1,234 notes"], [2, "day", "2 days"],
  ])("counts %i %s as %s", (n, word, text) => expect(A.countText(n, word, "en-US")).toBe(text));

  it("picks the later of two busiest days and the earlier of two busiest hours", () => {
    const r = report([["2025-03-01", 4, []], ["2025-03-02", 9, []], ["2025-03-03", 9, []], ["2025-03-04", 0, []]]);
    expect(A.mostActiveDay(r)?.date).toBe("2025-03-03");
    expect(A.mostActiveDayText(A.mostActiveDay(r)!, "en-US")).toBe("Mon, Mar 3");
    expect(A.mostActiveDay(report([["2025-03-01", 0, []]]))).toBeNull();
    const hours = new Array(24).fill(0);
    hours[9] = 5;
    hours[14] = 5;
    expect(A.peakHour(hours)).toBe(9);
    expect(A.peakHour(new Array(24).fill(0))).toBeNull();
    expect(A.hourText(18, "en-US")).toBe("6 PM");
  });

  it("makes bars by hour, day and month, split by agent where the days say", () => {
    const hours = new Array(24).fill(0);
    hours[9] = 4;
    const r = report([["2025-02-28", 5, [3, 2]], ["2025-03-01", 2, [0, 2]], ["2025-03-03", 6, [6, 0]]], [["claude-code", 9, null], ["codex", 4, null]], hours);
    const now = at(2025, 3, 3, 10);
    const today = A.callBars("today", now, r, "en-US");
    expect(today.map((b) => b.calls).slice(8, 11)).toEqual([0, 4, 0]);
    expect(today[9].split).toBeNull();
    expect(A.callTip(today[9], ["claude-code", "codex"], "en-US")).toBe("9 AM: 4 calls");
    expect(A.callTip(today[11], ["claude-code", "codex"], "en-US")).toBeNull();
    const month = A.callBars("month", now, r, "en-US");
    expect(month.slice(0, 4).map((b) => [b.calls, b.split, b.future])).toEqual([[2, [0, 2], false], [0, [0, 0], false], [6, [6, 0], false], [0, [0, 0], true]]);
    expect(A.callTip(month[2], ["claude-code", "codex"], "en-US")).toBe("Mon, Mar 3: 6 calls\nclaude-code 6");
    const year = A.callBars("year", now, r, "en-US");
    expect(year.slice(0, 4).map((b) => [b.label, b.calls, b.split, b.future])).toEqual([
      ["Jan", 0, [0, 0], false], ["Feb", 5, [3, 2], false], ["Mar", 8, [6, 2], false], ["Apr", 0, [0, 0], true],
    ]);
    expect(A.largest(year.map((b) => b.calls))).toBe(8);
    expect(A.largest([0, 0])).toBe(1);
  });

  it("draws today's hours after now and tomorrow onwards as future cells", () => {
    const hours = new Array(24).fill(0);
    hours[2] = 3;
    hours[10] = 6;
    const r = report([["2025-03-02", 8, [8]], ["2025-03-03", 2, [2]]], [["codex", 10, null]], hours);
    const now = at(2025, 3, 3, 10, 30);
    const day = A.heatStrip("today", now, r, "en-US");
    if (day.kind !== "hours") throw new Error(day.kind);
    expect(day.cells[10]).toEqual({ kind: "count", count: 6, level: 4, tip: "6 calls · 10 AM", day: null });
    expect(day.cells[2]).toMatchObject({ level: 2 });
    expect(day.cells.slice(11).every((c) => c.kind === "future")).toBe(true);
    expect(day.labels.filter(Boolean)).toEqual(["12 AM", "6 AM", "12 PM", "6 PM"]);
    const month = A.heatStrip("month", now, r, "en-US");
    if (month.kind !== "days") throw new Error(month.kind);
    expect(month.cells.length).toBe(31);
    expect(month.cells[0]).toEqual({ kind: "count", count: 0, level: 0, tip: "0 calls · Sat, Mar 1", day: 1 });
    expect(month.cells[1]).toMatchObject({ count: 8, level: 4, day: 2 });
    expect(month.cells[2]).toMatchObject({ count: 2, level: 1, day: 3 });
    expect(month.cells[3]).toEqual({ kind: "future", day: 4 });
  });

  it.each([
    // 2024 begins on a Monday and ends on a Tuesday; 2026 begins on a Thursday.
    [2024, 0, 5, 53],
    [2026, 3, 3, 53],
  ])("lays %i out in weeks from Monday with %i blanks before and %i after", (year, before, after, weeks) => {
    const strip = A.heatStrip("year", new Date(year, 5, 1, 12), report([[`${year}-01-01`, 3, [3]]], [["codex", 3, null]]), "en-US");
    if (strip.kind !== "weeks") throw new Error(strip.kind);
    expect(strip.weeks.length).toBe(weeks);
    const cells = strip.weeks.flat();
    expect(cells.findIndex((c) => c.kind !== "blank")).toBe(before);
    expect(cells[before]).toMatchObject({ kind: "count", count: 3, level: 4, day: null });
    expect(cells.length - 1 - cells.findLastIndex((c) => c.kind !== "blank")).toBe(after);
    expect(strip.months[0]).toBe("Jan");
    expect(strip.months.filter(Boolean).length).toBe(12);
    expect(cells.filter((c) => c.kind === "future").length).toBe(year === 2024 ? 366 - 153 : 365 - 152);
  });
});

describe("the graph's figures", () => {
  it("counts notes, links between notes, and what needs care", () => {
    const node = (id: string, folder: string, status: string | null = null) => ({ id, path: id, title: id, folder, status, superseded_by: null, degree: 0, tags: [] }) as unknown as Graph["nodes"][number];
    const g: Graph = {
      nodes: [node("u1", "user"), node("u2", "user"), node("m", "memory"), node("d1", "decisions", "superseded"), node("d2", "decisions", "deprecated"), node("f", "facts", "retired"), node("x", "assets"), node("alone", "user")],
      edges: [{ source: "u1", target: "u2" }, { source: "m", target: "x" }, { source: "d1", target: "d2" }, { source: "f", target: "u1" }],
    };
    expect(A.cortexFigures(g)).toEqual({
      notes: 7, files: 1, byFolder: { user: 3, memory: 1, decisions: 2, facts: 1 }, links: 3, keptByAgents: 4, unlinked: 1, superseded: 1, deprecated: 1, retired: 1,
    });
  });
});

describe("this week", () => {
  const NOW = Date.parse("2026-12-01T10:00:00Z");
  const DAY = 86_400_000;
  const dated = (title: string, folder: string, created: string | null, updated: string | null = null) => note(title, folder, created, { updated });
  const ago = (ms: number) => new Date(NOW - ms).toISOString();

  it.each([
    { name: "nothing dated: zeros and no trend", notes: [], want: [0, 0, 0, 0] },
    { name: "7 days to the millisecond is the week before", notes: [dated("a", "memory", ago(7 * DAY)), dated("b", "memory", ago(7 * DAY - 1))], want: [1, 0, 0, 0] },
    { name: "a note from the future and one older than two weeks count nowhere", notes: [dated("a", "user", ago(-1000)), dated("b", "user", ago(14 * DAY))], want: [0, 0, 0, 0] },
    {
      name: "agent folders count for the agents, the rest for you, with trends",
      notes: [dated("a", "facts", ago(DAY)), dated("b", "decisions", ago(2 * DAY)), dated("c", "user", ago(8 * DAY)), dated("d", "user", ago(9 * DAY)), dated("e", "user", "2026-11-30"), dated("f", "user", "not a date")],
      want: [2, 1, 2, -1],
    },
  ])("counts $name", ({ notes, want }) => {
    const w = A.thisWeek(notes, NOW);
    expect([w.agents, w.you, w.agentsTrend, w.youTrend]).toEqual(want);
  });

  it("lists the changed lately: updated else created, newest first, five at most", () => {
    const notes = [
      dated("old", "user", ago(9 * DAY)),
      dated("edited", "user", ago(30 * DAY), ago(DAY)),
      dated("none", "user", null),
      dated("bad", "user", "soon", "later"),
      ...["p", "q", "r", "s"].map((t, i) => dated(t, "memory", ago((2 + i) * DAY))),
    ];
    expect(A.thisWeek(notes, NOW).recent.map((n) => n.title)).toEqual(["edited", "p", "q", "r", "s"]);
  });
});
