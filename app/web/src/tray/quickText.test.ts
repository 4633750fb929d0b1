import { describe, expect, it } from "vitest";
import { NOTES_DEFAULTS } from "../lib/daily";
import { composeNote, dailyEntry, modesOf, newDailyNote, recentShown, relativeAge, splitNote, suggestTitle } from "./quickText";

describe("quick note text rules", () => {
  it.each([
    ["  buy milk  ", "- 09:30 buy milk"],
    ["first\n\n  second", "- 09:30 first\n\n    second"],
    ["one\r\ntwo", "- 09:30 one\n  two"],
    ["   \n ", undefined],
    ["\n\nlater", "- 09:30 later"],
  ])("the daily entry of %j is %j", (text, entry) => expect(dailyEntry(text, "09:30")).toBe(entry));

  it("puts a daily note in the sub-folders its format makes, named by the last part", () => {
    const prefs = { ...NOTES_DEFAULTS, dailyFormat: "YYYY/MM/YYYY-MM-DD" };
    const day = new Date(2026, 11, 15, 9, 30);
    expect(newDailyNote(day, prefs, null)).toEqual({ path: "Daily/2026/12/2026-12-15.md", newNote: "# 2026-12-15\n\n" });
    expect(newDailyNote(day, { ...prefs, dailyFolder: "" }, "# {{title}} on {{date:DD.MM.}}\n").newNote).toBe("# 2026-12-15 on 15.12.\n");
    expect(newDailyNote(day, prefs, "").newNote).toBe("");
  });

  it.each([
    ["\n\n# Title here  \n\n\nbody\n", "fb", { frontmatter: "", title: "Title here", body: "body\n" }],
    ["## Not a title\ntext", "fb", { frontmatter: "", title: "fb", body: "## Not a title\ntext" }],
    ["#tag line\n", "", { frontmatter: "", title: "", body: "#tag line\n" }],
    ["---\nid: 1\n---\n\n\n# T\r\n  indented\n", "", { frontmatter: "---\nid: 1\n---\n", title: "T", body: "  indented\n" }],
  ])("splits %j", (text, fallback, split) => expect(splitNote(text, fallback)).toEqual(split));

  it.each([
    [{ frontmatter: "", title: "T", body: "  \n" }, "# T\n"],
    [{ frontmatter: "---\nid: 1\n---\n\n\n", title: "T", body: "x\n\n\n" }, "---\nid: 1\n---\n\n# T\n\nx\n"],
  ])("composes %j", (split, text) => expect(composeNote(split)).toBe(text));

  it("reads back what it composes", () => {
    const text = "---\nid: 1\n---\n\n# T\n\nbody\n";
    expect(composeNote(splitNote(text))).toBe(text);
  });

  it.each([
    ["two word", ""],
    ["two wordsxxx", "two wordsxxx"],
    ["**Bold start**, then more.", "Bold start, then more"],
    ["# one two three four five six seven", "one two three four five six"],
    ["\n\n> - quoted `code` line here", "quoted code line here"],
  ])("suggests for %j the title %j", (text, title) => expect(suggestTitle(text)).toBe(title));

  it.each([
    [59_999, "now"],
    [60_000, "1m"],
    [3_600_000, "1h"],
    [86_400_000 * 3, "3d"],
    [-5_000, "now"],
  ])("an age of %i ms reads %s", (age, text) => expect(relativeAge(1_000_000_000_000 - age, 1_000_000_000_000)).toBe(text));

  it("searches paths, not titles, and shows at most 40", () => {
    const items = Array.from({ length: 60 }, (_, i) => ({ path: `Inbox/n${i}.md`, title: i === 0 ? "Atlas" : `n${i}`, modified: i }));
    expect(recentShown(items, "")).toHaveLength(40);
    expect(recentShown(items, " INBOX/N5. ").map((i) => i.path)).toEqual(["Inbox/n5.md"]);
    expect(recentShown(items, "atlas")).toEqual([]);
  });

  it("offers the templates by title, never the daily note's own", () => {
    const t = (path: string, title: string) => ({ path, title, modified: 0 });
    const modes = modesOf([t("Templates/Zeta.md", "Zeta"), t("Templates/Daily.md", "Daily"), t("Templates/alpha.md", "alpha")], NOTES_DEFAULTS);
    expect(modes.map((m) => (m.kind === "template" ? m.name : m.kind))).toEqual(["note", "daily", "alpha", "Zeta"]);
    expect(modesOf([t("Templates/Daily.md", "Daily")], { ...NOTES_DEFAULTS, dailyTemplate: "Templates/Daily" })).toHaveLength(2);
  });
});
