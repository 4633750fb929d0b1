import { describe, expect, it } from "vitest";
import * as D from "./dates";
import * as Daily from "./daily";

// A zone with daylight-saving changes, so calendar arithmetic is tested across them; set before
// any date of this file is made.
process.env.TZ = "Europe/Berlin";

const at = (y: number, m: number, d: number, h = 0, min = 0, s = 0) => new Date(y, m - 1, d, h, min, s);
const key = (d: Date | undefined) => (d ? D.dayKey(d) : undefined);

describe("format_date", () => {
  const may5 = () => at(2024, 5, 5, 9, 7, 3);
  it.each([
    ["dddd, MMMM D", "Sunday, May 5"],
    ["[W]W", "W18"],
    ["Do", "5th"],
    ["hh:mm a", "09:07 am"],
    ["h A", "9 AM"],
    ["YYYY/MM/YYYY-MM-DD", "2024/05/2024-05-05"],
    ["YY Q DDDD DDD d E dd ddd MMM", "24 2 126 126 0 7 Su Sun May"],
    ["GGGG-[W]WW-E", "2024-W18-7"],
    ["HH:mm:ss", "09:07:03"],
    ["[YYYY] YYYY", "YYYY 2024"],
  ])("%s", (format, want) => {
    expect(D.formatDate(may5(), format, "en-US")).toBe(want);
  });

  it.each([
    [1, "1st"], [2, "2nd"], [3, "3rd"], [4, "4th"], [11, "11th"], [12, "12th"], [13, "13th"], [21, "21st"], [22, "22nd"], [23, "23rd"], [31, "31st"],
  ])("Do of the %sth", (day, want) => {
    expect(D.formatDate(at(2024, 1, day), "Do")).toBe(want);
  });

  it("gives Unix time in seconds and milliseconds", () => {
    const d = new Date(Date.UTC(2024, 4, 5, 7, 7, 3, 250));
    expect(D.formatDate(d, "X x")).toBe(`${Math.floor(d.getTime() / 1000)} ${d.getTime()}`);
  });
});

describe("parse_date", () => {
  it.each([
    ["2024-05-05", "YYYY-MM-DD", "2024-05-05"],
    ["05/05/24", "DD/MM/YY", "2024-05-05"],
    ["2024-W18-1", "GGGG-[W]WW-E", "2024-04-29"],
    ["2021-W01", "GGGG-[W]WW", "2021-01-04"],
    ["2024-126", "YYYY-DDDD", "2024-05-05"],
    ["Sunday, May 5 2024", "dddd, MMMM D YYYY", "2024-05-05"],
    ["May 2024", "MMMM YYYY", "2024-05-01"],
    ["5th May 2024", "Do MMMM YYYY", "2024-05-05"],
    ["2024/05/2024-05-05", "YYYY/MM/YYYY-MM-DD", "2024-05-05"],
    ["2024-03-31 02:30", "YYYY-MM-DD HH:mm", undefined],
    ["2024-02-30", "YYYY-MM-DD", undefined],
    ["2024-3-5", "YYYY-MM-DD", undefined],
    ["24-05-05", "YYYY-MM-DD", undefined],
    [" 2024-05-05", "YYYY-MM-DD", undefined],
    ["2024-05-05x", "YYYY-MM-DD", undefined],
    ["Monday, May 5 2024", "dddd, MMMM D YYYY", undefined],
    ["2024/06/2024-05-05", "YYYY/MM/YYYY-MM-DD", undefined],
    ["W18", "[W]W", undefined],
  ])("%s with %s", (text, format, want) => {
    expect(key(D.parseDate(text, format, "en-US"))).toBe(want);
  });

  it("reads 12-hour times and checks them by formatting back", () => {
    expect(key(D.parseDate("2024-05-05 09:07 pm", "YYYY-MM-DD hh:mm a", "en-US"))).toBe("2024-05-05");
    expect(key(D.parseDate("2024-05-05 13:07 pm", "YYYY-MM-DD hh:mm a", "en-US"))).toBeUndefined();
  });
});

describe("calendar helpers", () => {
  it("adds days by the calendar across a daylight-saving change", () => {
    const d = D.addDays(at(2024, 3, 30), 1);
    expect([D.dayKey(d), d.getHours()]).toEqual(["2024-03-31", 0]);
    expect(D.dayKey(D.addDays(at(2024, 3, 1), -1))).toBe("2024-02-29");
  });

  it.each([
    ["2024-05-05", { week: 18, year: 2024 }],
    ["2021-01-03", { week: 53, year: 2020 }],
    ["2024-12-30", { week: 1, year: 2025 }],
  ])("ISO week of %s", (day, want) => {
    const [y, m, d] = day.split("-").map(Number);
    expect(D.isoWeek(at(y, m, d))).toEqual(want);
  });

  it("lays out a month from the week of its 1st while the Monday lies in it", () => {
    const rows = D.monthWeeks(2024, 8); // September 2024 starts on a Sunday
    expect(rows.map((r) => [r.week, D.dayKey(r.days[0])])).toEqual([
      [35, "2024-08-26"], [36, "2024-09-02"], [37, "2024-09-09"], [38, "2024-09-16"], [39, "2024-09-23"], [40, "2024-09-30"],
    ]);
    expect(D.monthWeeks(2021, 1).length).toBe(4); // February 2021: 1st a Monday, 28 days
    expect(D.weekDays(at(2024, 5, 5)).map(D.dayKey)).toEqual(["2024-04-29", "2024-04-30", "2024-05-01", "2024-05-02", "2024-05-03", "2024-05-04", "2024-05-05"]);
  });

  it.each([
    ["2024-01-31", 1, "2024-02-29"],
    ["2023-01-31", 1, "2023-02-28"],
    ["2024-03-31", -1, "2024-02-29"],
    ["2024-12-15", 1, "2025-01-15"],
    ["2024-01-10", -1, "2023-12-10"],
    ["2024-05-31", -13, "2023-04-30"],
  ])("a page of months from %s by %i is %s", (day, n, want) => {
    const [y, m, d] = day.split("-").map(Number);
    expect(D.dayKey(D.addMonths(at(y, m, d), n))).toBe(want);
  });

  it("groups notes by the local day of their created text", () => {
    const notes = [
      { id: "a", created: "2024-05-05" },
      { id: "b", created: "2024-05-04T23:30:00Z" },
      { id: "c", created: "2024-05-05T09:00" },
      { id: "d", created: null },
      { id: "e", created: "someday" },
    ];
    const g = D.groupByDay(notes);
    expect([...g].map(([k, v]) => [k, v.map((n) => n.id)])).toEqual([["2024-05-05", ["a", "b", "c"]]]);
  });
});

describe("template placeholders", () => {
  const values = { title: "Plan", date: at(2024, 5, 5, 9, 7), dateFormat: "YYYY-MM-DD", timeFormat: "HH:mm", locale: "en-US" };
  it.each([
    ["{{ Date : YYYY }}", "2024"],
    ["{{date:}}", "2024-05-05"],
    ["{{TIME}} {{title}}", "09:07 Plan"],
    ["{{other}} {{date:dddd", "{{other}} {{date:dddd"],
  ])("%s", (text, want) => {
    expect(D.expandPlaceholders(text, values)).toBe(want);
  });

  it("adds a title heading after the front matter unless one exists outside code", () => {
    expect(D.hasTitleHeading("---\na: 1\n---\n## Notes\n")).toBe(false);
    expect(D.hasTitleHeading("```\n# x\n```\n")).toBe(false);
    expect(D.hasTitleHeading("intro\n# Real\n")).toBe(true);
    const prefs = { dateFormat: "YYYY-MM-DD", timeFormat: "HH:mm" };
    expect(D.applyNoteTemplate("---\na: 1\n---\n## Notes\n", "Plan", at(2024, 5, 5), prefs, true)).toBe("---\na: 1\n---\n# Plan\n\n## Notes\n");
    expect(D.applyNoteTemplate("## Notes", "Plan", at(2024, 5, 5), prefs, true)).toBe("# Plan\n\n## Notes");
  });

  it("fills a template for an earlier day with that day's weekday and the current clock time", () => {
    const now = at(2026, 12, 1, 14, 30);
    const text = D.applyNoteTemplate("Created {{time}} on {{date:dddd}}", "x", at(2024, 5, 5), { dateFormat: "YYYY-MM-DD", timeFormat: "HH:mm" }, false, now, "en-US");
    expect(text).toBe("Created 14:30 on Sunday");
  });
});

describe("daily notes", () => {
  const prefs = Daily.NOTES_DEFAULTS;
  const slashed = { ...prefs, dailyFolder: "", dailyFormat: "YYYY/MM/YYYY-MM-DD" };
  it("names the daily note and the place it is created in", () => {
    expect(Daily.dailyPath(at(2024, 5, 5), prefs)).toBe("Daily/2024-05-05.md");
    expect(Daily.dailyPath(at(2024, 5, 5), slashed)).toBe("2024/05/2024-05-05.md");
    expect(Daily.dailyPlace(at(2024, 5, 5), slashed)).toEqual({ folder: "2024/05", title: "2024-05-05" });
    expect(Daily.dailyPlace(at(2024, 5, 5), prefs)).toEqual({ folder: "Daily", title: "2024-05-05" });
  });

  it.each([
    ["Daily/2024-05-05.md", "2024-05-05"],
    ["Daily/2024-02-30.md", undefined],
    ["Daily/notes.md", undefined],
    ["Other/2024-05-05.md", undefined],
    ["Daily/2024-05-05.txt", undefined],
  ])("the day of %s", (path, want) => {
    expect(key(Daily.dailyDateOf(path, prefs))).toBe(want);
  });

  it("steps through the daily notes of the tree", () => {
    const f = (path: string, folder = "user") => ({ path, name: path, is_dir: false, folder, children: [] });
    const tree = [
      { path: "Daily", name: "Daily", is_dir: true, folder: "user", children: [f("Daily/2024-05-07.md"), f("Daily/2024-05-01.md"), f("Daily/x.md")] },
      f("2024-05-03.md"),
    ];
    expect(Daily.dailyNotes(tree, prefs).map((d) => d.path)).toEqual(["Daily/2024-05-01.md", "Daily/2024-05-07.md"]);
    expect(Daily.stepDaily(tree, at(2024, 5, 7), -1, prefs)).toBe("Daily/2024-05-01.md");
    expect(Daily.stepDaily(tree, at(2024, 5, 1), -1, prefs)).toBeUndefined();
    expect(Daily.stepDaily(tree, at(2024, 5, 2), 1, prefs)).toBe("Daily/2024-05-07.md");
  });

  it("reads and saves the preferences by their rules", () => {
    expect(Daily.readNotesPrefs({ dailyFolder: "J", dateFormat: 3, other: "x" })).toEqual({ ...prefs, dailyFolder: "J" });
    expect(Daily.readNotesPrefs([1])).toEqual(prefs);
    expect(Daily.changedNotesPrefs(prefs, { dailyFolder: " /Journal/ ", dateFormat: "  ", dailyTemplate: " ", templatesFolder: "/" })).toEqual({
      ...prefs, dailyFolder: "Journal", dateFormat: "YYYY-MM-DD", dailyTemplate: "", templatesFolder: "Templates",
    });
    expect(Daily.templatePath("Templates/Daily")).toBe("Templates/Daily.md");
    expect(Daily.templatePath("")).toBeUndefined();
  });
});
