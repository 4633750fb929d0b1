import { describe, expect, it } from "vitest";
import { NOTES_DEFAULTS } from "../lib/daily";
import { dailyMessage, dailySample, embedTree, embedTreeMessage, missingDailyNotes } from "./samples";

const embeds = (body: string) => [...body.matchAll(/!\[\[([^\]]+)\]\]/g)].map((m) => m[1]);

describe("sample notes", () => {
  it("makes the last 30 days' missing daily notes, oldest first, where the preferences put them", () => {
    const prefs = { ...NOTES_DEFAULTS, dailyFolder: "Journal", dailyFormat: "YYYY/MM-DD" };
    const have = new Set(["Journal/2026/12-18.md", "Journal/2026/11-20.md"]);
    const made = missingDailyNotes(new Date(2026, 11, 18, 15), (p) => have.has(p), prefs);
    expect(made).toHaveLength(28);
    expect(made.slice(0, 2).map((n) => [n.folder, n.title])).toEqual([["Journal/2026", "11-19"], ["Journal/2026", "11-21"]]);
    expect(made.at(-1)?.title).toBe("12-17");
    expect([dailyMessage(1), dailyMessage(28)]).toEqual(["Made 1 daily note.", "Made 28 daily notes."]);
  });

  it("writes a daily note from its day: properties, date line, yesterday's link, tasks, an amount and a formula", () => {
    const { body } = dailySample(new Date(2026, 11, 1), NOTES_DEFAULTS, "en-US");
    expect(body).toMatch(/^---\nmood: (calm|busy|tired|focused|scattered|happy)\nfocus: [1-5]\nexercise: (true|false)\n---\n# 2026-12-01\n\nTuesday, December 1\n\nYesterday: \[\[Daily\/2026-11-30\]\]\n/);
    expect(body).toMatch(/- \[x\] .+\n- \[ \] .+/);
    expect(body).toMatch(/€\d+\.\d\d .*\$[^$]+\$/);
    expect(dailySample(new Date(2025, 0, 1), NOTES_DEFAULTS).body.split("\n").slice(1, 4)).toEqual(body.split("\n").slice(1, 4));
  });

  it("grows an embed tree of 40 nodes, each embedding its children, with a self-embedding loop", () => {
    const tree = embedTree(new Date(Date.UTC(2026, 11, 18, 9, 5, 7)));
    expect(tree.folder).toBe("Embed tree 090507");
    expect(tree.root).toBe("Embed tree 090507/Node 1.md");
    expect(embedTreeMessage(tree.root)).toBe("Made Embed tree 090507/Node 1.md and the notes it embeds.");
    const nodes = tree.notes.filter((n) => n.title.startsWith("Node "));
    expect(nodes).toHaveLength(40);
    expect(new Set(tree.notes.map((n) => n.title)).size).toBe(41);
    const at = (title: string) => tree.notes.find((n) => n.title === title)!.body;
    const f = "Embed tree 090507";
    expect(embeds(at("Node 1"))).toEqual([`${f}/Node 1.1`, `${f}/Node 1.2`, `${f}/Node 1.3`, `${f}/Embed loop`, `${f}/Node 1.1#Detail`]);
    expect(embeds(at("Node 1.2.3"))).toEqual([`${f}/Node 1.2.3.1`, `${f}/Node 1.2.3.2`, `${f}/Node 1.2.3.3`]);
    expect(embeds(at("Node 1.3.3.3"))).toEqual([]);
    expect(embeds(at("Embed loop"))).toEqual([`${f}/Embed loop`]);
    expect(at("Node 1.1")).toContain("## Detail");
  });
});
