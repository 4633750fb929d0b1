import { describe, expect, it } from "vitest";
import { fuzzyMatch, rankCommands, rankNotes, type NoteCandidate } from "./fuzzy";

describe("fuzzyMatch", () => {
  it.each([
    // query, text, matches
    ["pp", "Project Plan", true],
    ["pp", "apple pie", true],
    ["plan proj", "Project Plan", true],
    ["plan zebra", "Project Plan", false],
    ["xyz", "Project Plan", false],
    ["", "anything", true],
    ["heading", "Bookmark the heading at the cursor", true],
  ])("%s against %s", (query, text, matches) => {
    expect(fuzzyMatch(query, text) !== null).toBe(matches);
  });

  it("prefers word starts", () => {
    expect(fuzzyMatch("pp", "Project Plan")!.score).toBeGreaterThan(fuzzyMatch("pp", "apple pie")!.score);
  });

  it("marks the best alignment, sorted and unique across terms", () => {
    expect(fuzzyMatch("pp", "Project Plan")!.marks).toEqual([0, 8]);
    expect(fuzzyMatch("plan pro", "Project Plan")!.marks).toEqual([0, 1, 2, 8, 9, 10, 11]);
  });

  it("scores an exact text above a longer one", () => {
    const exact = fuzzyMatch("project plan", "project plan")!.score;
    const longer = fuzzyMatch("project plan", "project plans")!.score;
    expect(exact - longer).toBeGreaterThan(19);
  });

  it("judges camel-case boundaries on the text as written", () => {
    expect(fuzzyMatch("b", "fooBar")!.marks).toEqual([3]);
    expect(fuzzyMatch("b", "foobar")!.marks).toEqual([3]);
    expect(fuzzyMatch("b", "fooBar")!.score).toBeGreaterThan(fuzzyMatch("b", "foobar")!.score);
  });
});

const notes: NoteCandidate[] = [
  { path: "Project Plan.md", title: "Project Plan", aliases: [] },
  { path: "decisions/0001-use-sqlite.md", title: "Use SQLite", aliases: ["database"], status: "superseded" },
  { path: "Apple pie.md", title: "apple pie", aliases: [] },
  { path: "memory/howto.md", title: "How to build", aliases: [] },
];

describe("rankNotes", () => {
  it("lists recent notes first, then live notes before ended ones by title", () => {
    const ranked = rankNotes(notes, " ", ["memory/howto.md"]).map((r) => r.note.title);
    expect(ranked).toEqual(["How to build", "apple pie", "Project Plan", "Use SQLite"]);
  });

  it("ranks by score and shows the alias or path that matched best", () => {
    const [top] = rankNotes(notes, "database", []);
    expect(top.note.title).toBe("Use SQLite");
    expect(top.alias).toEqual({ text: "database", marks: [0, 1, 2, 3, 4, 5, 6, 7] });
    const [byPath] = rankNotes(notes, "decisions", []);
    expect(byPath.pathMarks).toBeDefined();
    expect(byPath.alias).toBeUndefined();
  });

  it("gives recent notes a bonus and ended notes a penalty", () => {
    const plain = rankNotes(notes, "pp", []);
    expect(plain[0].note.title).toBe("Project Plan");
    const recent = rankNotes(notes, "pp", ["Apple pie.md"]);
    expect(recent.find((r) => r.note.path === "Apple pie.md")!.score).toBeCloseTo(
      plain.find((r) => r.note.path === "Apple pie.md")!.score + 3,
    );
    const live = rankNotes([{ ...notes[1], status: null }], "sqlite", [])[0].score;
    expect(rankNotes([notes[1]], "sqlite", [])[0].score).toBeCloseTo(live - 2);
  });

  it("ranks an exact match of the whole title or file name first, recent notes or not", () => {
    const readmes: NoteCandidate[] = [
      // Its title holds the query's letters in order and outscores a match of the file name alone.
      { path: "readmes/codemirror-lang-vue.md", title: "@codemirror/lang-vue: Vue in the editor view", aliases: [] },
      { path: "readmes/codemirror-view.md", title: "@codemirror/view", aliases: [] },
      { path: "readmes/view.md", title: "Views", aliases: [] },
      { path: "readmes/plan.md", title: "Plan", aliases: [] },
      { path: "readmes/plans.md", title: "Plans", aliases: [] },
    ];
    const cases: [string, string[], string][] = [
      ["codemirror-view", ["readmes/codemirror-lang-vue.md"], "readmes/codemirror-view.md"],
      ["Codemirror-View ", [], "readmes/codemirror-view.md"],
      ["view", ["readmes/codemirror-view.md"], "readmes/view.md"],
      ["plans", ["readmes/plan.md"], "readmes/plans.md"],
    ];
    for (const [query, recent, first] of cases) expect([query, rankNotes(readmes, query, recent)[0].note.path]).toEqual([query, first]);
  });

  it("cuts to the limit", () => {
    expect(rankNotes(notes, "", [], 2)).toHaveLength(2);
  });
});

describe("rankCommands", () => {
  const commands = [
    { id: "a", category: "View", title: "Toggle the graph" },
    { id: "b", category: "Navigate", title: "Open a note" },
    { id: "c", category: "App", title: "Settings" },
  ];

  it("lists recent commands first with no query, the rest in registry order", () => {
    expect(rankCommands(commands, "", ["c"]).map((r) => [r.command.id, r.recent])).toEqual([
      ["c", true],
      ["a", false],
      ["b", false],
    ]);
  });

  it("matches category and title but marks only the title", () => {
    const [hit] = rankCommands(commands, "view graph", []);
    expect(hit.command.id).toBe("a");
    expect(hit.titleMarks).toEqual([11, 12, 13, 14, 15]);
    expect(rankCommands(commands, "zzz", [])).toEqual([]);
  });
});
