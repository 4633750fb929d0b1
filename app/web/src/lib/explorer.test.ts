import { describe, expect, it } from "vitest";
import { layoutSupersede, replacedMap } from "./catalog";
import * as E from "./explorer";
import { filterHasFields, parseFilterQuery } from "./filterQuery";

const file = (path: string, folder = "user"): E.Entry => ({ path, name: path.slice(path.lastIndexOf("/") + 1), is_dir: false, folder, children: [] });
const dir = (path: string, children: E.Entry[], folder = "user"): E.Entry => ({ path, name: path.slice(path.lastIndexOf("/") + 1), is_dir: true, folder, children });

const tree = [
  dir("memory", [file("memory/atlas.md", "memory")], "memory"),
  dir("old stuff", [file("old stuff/keep.md"), file("old stuff/old plan.md")]),
  dir("recipes", [file("recipes/bread.md"), dir("recipes/sub", [file("recipes/sub/cake.md")])]),
  file("Welcome.md"),
  dir("assets", [file("assets/a.png", "assets")], "assets"),
];
const names = (list: E.Entry[] | undefined): unknown => list?.map((e) => (e.is_dir ? [e.name, names(e.children)] : e.name));
const filtered = (q: string, data?: E.NoteData) => {
  const expr = parseFilterQuery(q);
  return names(E.filterTree(tree, expr, data, filterHasFields(expr)));
};

describe("filtering the tree", () => {
  it("keeps matching entries whole and folders only for what they keep", () => {
    expect(filtered("memory")).toEqual([["memory", ["atlas.md"]]]);
    expect(filtered("-old")).toEqual([
      ["memory", ["atlas.md"]], ["old stuff", ["keep.md"]], ["recipes", ["bread.md", ["sub", ["cake.md"]]]], "Welcome.md", ["assets", ["a.png"]],
    ]);
    expect(filtered("cake")).toEqual([["recipes", [["sub", ["cake.md"]]]]]);
  });

  it("waits for the note data when filter terms need it, and never keeps a folder by itself then", () => {
    expect(filtered("#recipes")).toBeUndefined();
    const data: E.NoteData = new Map([["recipes/bread.md", { tags: ["recipes/baking"], status: null }], ["Welcome.md", { tags: ["start"], status: null }]]);
    expect(filtered("#recipes", data)).toEqual([["recipes", ["bread.md"]]]);
    expect(filtered("type:file", data)).toEqual([["assets", ["a.png"]]]);
  });
});

describe("explorer rules", () => {
  it.each([
    ["recipes", "Welcome.md", false, "allowed"],
    ["", "Welcome.md", false, "none"],
    ["recipes", "recipes/bread.md", false, "none"],
    ["memory", "Welcome.md", false, "refused"],
    ["assets", "Welcome.md", false, "refused"],
    ["recipes/sub", "recipes", true, "none"],
    ["recipes", "recipes", true, "none"],
    ["old stuff", "recipes", true, "allowed"],
  ])("dropping on %j: %s is %s", (target, path, isDir, want) => {
    expect(E.dropState(tree, target, { path, isDir })).toBe(want);
  });

  it("offers the person's folders to move to, without the own folder and the folder's inside", () => {
    expect(E.moveTargets(tree, { path: "recipes", isDir: true }).map((t) => t.label)).toEqual(["old stuff"]);
    expect(E.moveTargets(tree, { path: "recipes/bread.md", isDir: false }).map((t) => t.label)).toEqual(["The cortex root", "old stuff", "recipes/sub"]);
  });

  it("pins at the end again and keeps a pin over a rename", () => {
    expect(E.pinFolder(E.pinFolder(["a", "b"], "a", false), "a", true)).toEqual(["b", "a"]);
    expect(E.renamePin(["a", "b"], "a", "c")).toEqual(["c", "b"]);
  });

  it("gives names, labels and absolute paths", () => {
    expect([E.entryLabel(tree[0]), E.entryLabel(tree[4]), E.displayName(file("a/b.md")), E.displayName(file("assets/x.md", "assets"))]).toEqual(["Memory", "Assets", "b", "x.md"]);
    expect(E.absolutePath("C:\\Users\\x\\Cortex\\", "notes/a.md")).toBe("C:\\Users\\x\\Cortex\\notes\\a.md");
    expect(E.absolutePath("/home/x/Cortex", "notes/a.md")).toBe("/home/x/Cortex/notes/a.md");
    expect(E.countFiles(tree[2])).toBe(2);
    expect(E.firstFile(E.filterTree(tree, parseFilterQuery("cake"), undefined, false)!)?.path).toBe("recipes/sub/cake.md");
  });
});

describe("bookmarks", () => {
  it("keeps well-formed entries, toggles, moves and follows renames", () => {
    const list = E.readBookmarks({ items: [{ type: "file", path: "notes/a.md" }, { type: "heading", path: "b.md" }, { type: "search", query: "x" }, 3] });
    expect(list).toEqual([{ type: "file", path: "notes/a.md" }, { type: "search", query: "x" }]);
    const moved = E.rebaseBookmarks(list, "notes", "archive/notes");
    expect(moved[0]).toEqual({ type: "file", path: "archive/notes/a.md" });
    expect(E.rebaseBookmarks(moved, "archive/notes", "notes")).toEqual(list);
    expect(E.rebaseBookmarks(list, "nothing", "else")).toBe(list);
    const twice = E.toggleBookmark(E.toggleBookmark(list, { type: "search", query: "q" }).list, { type: "search", query: "q" });
    expect(twice).toEqual({ list, added: false });
    const three: E.Bookmark[] = [{ type: "search", query: "1" }, { type: "search", query: "2" }, { type: "search", query: "3" }];
    expect(E.moveBookmark(three, 0, 3).map(E.bookmarkLabel)).toEqual(["2", "3", "1"]);
    expect(E.bookmarkLabel({ type: "heading", path: "a/Plan.md", subpath: "#Goals" })).toBe("Plan › Goals");
  });

  // Three rows with their middles at 10, 30 and 50.
  it.each([
    [0, 60, 3, 2], // the first below the last becomes the last
    [0, 35, 2, 1],
    [0, 20, 1, 0], // over its own lower half: stays
    [2, 5, 0, 0],
    [2, 25, 1, 1],
    [1, 40, 2, 1], // just below itself: stays
  ])("a bookmark dragged from %i to y=%i targets row %i and lands at %i", (from, y, target, to) => {
    expect(E.bookmarkDrop([10, 30, 50], y, from)).toEqual({ target, to });
  });
});

describe("filter popover counts", () => {
  it("counts tags over the note data, most used first, ties by name, a note counting once", () => {
    const data: E.NoteData = new Map([
      ["a.md", { tags: ["plan", "Zeta", "plan"], status: null }],
      ["b.md", { tags: ["alpha", "zeta"], status: null }],
      ["c.md", { tags: ["Zeta"], status: null }],
    ]);
    expect(E.tagCounts(data)).toEqual([
      { tag: "Zeta", count: 2 }, { tag: "alpha", count: 1 }, { tag: "plan", count: 1 }, { tag: "zeta", count: 1 },
    ]);
  });

  it("counts every file of the whole tree by type, hidden assets included", () => {
    expect([...E.typeCounts(tree)]).toEqual([["memory", 1], ["note", 5], ["file", 1]]);
  });
});

describe("supersede lines", () => {
  const nodes = [
    { id: "a", path: "A.md", title: "A", status: "superseded", superseded_by: "b" },
    { id: "b", path: "B.md", title: "B", status: "superseded", superseded_by: "c" },
    { id: "c", path: "C.md", title: "C", status: null, superseded_by: null },
    { id: "x", path: "X.md", title: "X", status: "superseded", superseded_by: "gone" },
    { id: "p", path: "P.md", title: "P", status: "superseded", superseded_by: "q" },
    { id: "q", path: "Q.md", title: "Q", status: null, superseded_by: null },
  ];
  it("joins a chain into one bundle with arrows at each successor", () => {
    const replaced = replacedMap(nodes.slice(0, 4));
    expect([...replaced]).toEqual([["A.md", "B.md"], ["B.md", "C.md"]]);
    const drawn = layoutSupersede(replaced, new Map([["A.md", { x: 40, y: 10 }], ["B.md", { x: 40, y: 30 }], ["C.md", { x: 40, y: 50 }]]));
    expect(drawn).toHaveLength(1);
    expect(drawn[0].id).toBe("A.md>B.md|B.md>C.md");
    expect(drawn[0].arrows.match(/M/g)).toHaveLength(2);
    expect(drawn[0].d).toContain("M31,30H37");
  });

  it("puts overlapping chains in two lanes, one spacing apart", () => {
    const replaced = replacedMap(nodes);
    const drawn = layoutSupersede(replaced, new Map([
      ["A.md", { x: 40, y: 10 }], ["B.md", { x: 40, y: 30 }], ["C.md", { x: 40, y: 50 }], ["P.md", { x: 40, y: 20 }], ["Q.md", { x: 40, y: 60 }],
    ]));
    expect(drawn.map((d) => [d.lane, d.x])).toEqual([[0, 31], [1, 25]]);
  });

  it("draws nothing for a successor that is not shown", () => {
    expect(layoutSupersede(replacedMap(nodes), new Map([["A.md", { x: 40, y: 10 }]]))).toEqual([]);
  });
});
