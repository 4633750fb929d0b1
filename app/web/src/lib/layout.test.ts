import { describe, expect, it } from "vitest";
import {
  canDrop,
  closeTab,
  closeTabs,
  currentPane,
  defaultLayout,
  dropEdge,
  findTab,
  geometry,
  graphPane,
  graphTucked,
  loadLayout,
  moveTab,
  normalise,
  openBeside,
  openInGraphPane,
  openTab,
  panes,
  pruneTabs,
  removeNode,
  renameFolderTabs,
  renameNoteTab,
  resizePair,
  selectedPath,
  splitPane,
  storeLayout,
  tabKey,
  toggleGraph,
  viewIdentity,
  workspaceKeyFor,
  type Layout,
  type Pane,
  type Split,
  type Tab,
} from "./layout";

const note = (path: string): Tab => ({ kind: "note", path });
const pane = (id: string, tabs: Tab[], extra: Partial<Pane> = {}): Pane => ({ type: "group", id, tabs, active: 0, ...extra });
const row = (id: string, children: (Pane | Split)[], sizes: number[]): Split => ({ type: "split", id, dir: "row", children, sizes });

// Two editor panes and the graph pane: a | b | g.
function three(): Layout {
  return {
    root: row("s", [pane("a", [note("x.md"), note("y.md")]), pane("b", [note("z.md")]), pane("g", [{ kind: "graph" }], { graphs: true })], [0.3, 0.3, 0.4]),
    recent: ["a"],
  };
}

const tabsOf = (l: Layout) => panes(l).map((p) => [p.id.length > 2 ? "new" : p.id, p.tabs.map(tabKey), p.active]);

describe("opening tabs", () => {
  it("activates a note already open in another pane instead of opening it twice", () => {
    const l = openTab(three(), note("z.md"), "a");
    expect(tabsOf(l)).toEqual(tabsOf(three()));
    expect(currentPane(l).id).toBe("b");
  });

  it("inserts after the active tab of the current non-graph pane", () => {
    const base = { ...three(), recent: ["g", "a"] };
    const l = openTab(base, note("n.md"), "g");
    expect(findTab(l, "note:n.md")).toMatchObject({ pane: { id: "a" }, index: 1 });
    expect(l.recent[0]).toBe("a");
  });

  it("makes an empty pane on the left when only the graph pane exists", () => {
    const l = openTab({ root: pane("g", [{ kind: "graph" }], { graphs: true }), recent: [] }, note("n.md"));
    const root = l.root as Split;
    expect(root.dir).toBe("row");
    expect((root.children[0] as Pane).tabs).toEqual([note("n.md")]);
    expect(root.children[1].id).toBe("g");
  });

  it("opens beside: into the most recent other pane, else a new pane to the right (left of the graph pane)", () => {
    const base = { ...three(), recent: ["a", "b"] };
    expect(findTab(openBeside(base, note("n.md"), "a"), "note:n.md")!.pane.id).toBe("b");
    const single: Layout = { root: row("s", [pane("a", [note("x.md")]), pane("g", [{ kind: "graph" }], { graphs: true })], [0.6, 0.4]), recent: ["a"] };
    const right = openBeside(single, note("n.md"), "a");
    expect(panes(right).map((p) => p.tabs.map(tabKey))).toEqual([["note:x.md"], ["note:n.md"], ["graph"]]);
    const left = openBeside({ ...single, recent: ["g"] }, note("n.md"), "g");
    expect(panes(left).map((p) => p.tabs.map(tabKey))).toEqual([["note:x.md"], ["note:n.md"], ["graph"]]);
    expect(((left.root as Split).sizes.reduce((a, b) => a + b))).toBeCloseTo(1);
  });

  it("gives a fresh view identity to a note whose key a renamed tab still carries", () => {
    let l = openTab(three(), note("old.md"), "a");
    l = renameNoteTab(l, "old.md", "new.md");
    expect(viewIdentity(findTab(l, "note:new.md")!.pane.tabs[findTab(l, "note:new.md")!.index])).toBe("note:old.md");
    l = openTab(l, note("old.md"), "a");
    const reopened = findTab(l, "note:old.md")!;
    expect(viewIdentity(reopened.pane.tabs[reopened.index])).not.toBe("note:old.md");
  });
});

describe("the graph pane", () => {
  it("toggles the graph tab", () => {
    const closed = toggleGraph(three());
    expect(graphPane(closed)).toBeUndefined();
    const open = toggleGraph(closed);
    const root = open.root as Split;
    expect(graphPane(open)!.tabs).toEqual([{ kind: "graph" }]);
    expect(root.sizes.map((s) => +s.toFixed(2))).toEqual([0.3, 0.3, 0.4]);
  });

  it("moves the local graph into the graph pane, or makes one around a non-row root", () => {
    const l = openInGraphPane(openTab(three(), { kind: "local" }, "a"), { kind: "local" });
    expect(graphPane(l)!.tabs.map(tabKey)).toEqual(["graph", "local"]);
    const lone = openInGraphPane({ root: pane("a", [note("x.md")]), recent: ["a"] }, { kind: "local" });
    expect((lone.root as Split).sizes).toEqual([0.6, 0.4]);
    expect(graphPane(lone)!.tabs.map(tabKey)).toEqual(["local"]);
  });

  it.each([
    // tab, pane, edge, allowed
    [note("n.md"), "g", "center", false],
    [{ kind: "local" } as Tab, "g", "center", true],
    [note("n.md"), "g", "left", true],
    [{ kind: "graph" } as Tab, "a", "center", false],
    [{ kind: "graph" } as Tab, "e", "center", true],
    [note("x.md"), "a", "center", true],
    [note("n.md"), "missing", "left", false],
  ] as const)("canDrop %j on %s %s", (tab, id, edge, allowed) => {
    const l: Layout = { ...three(), root: row("r", [three().root, pane("e", [])], [0.8, 0.2]) };
    expect(canDrop(l, tab, id, edge)).toBe(allowed);
  });

  it("dropping the graph tab into an empty pane makes it the graph pane", () => {
    const l: Layout = { root: row("r", [pane("a", [note("x.md")]), pane("e", []), pane("g", [{ kind: "graph" }], { graphs: true })], [0.4, 0.2, 0.4]), recent: [] };
    const moved = moveTab(l, { kind: "graph" }, "e", "center");
    expect(panes(moved).map((p) => [p.id, !!p.graphs])).toEqual([["a", false], ["e", true]]);
  });
});

describe("moving, splitting and closing", () => {
  it("moves a tab to a pane's edge, keeping its record and removing the emptied pane", () => {
    const l = moveTab(three(), note("z.md"), "a", "bottom");
    const root = l.root as Split;
    expect(root.children.map((c) => c.type)).toEqual(["split", "group"]);
    expect((root.children[0] as Split).dir).toBe("column");
    expect(tabsOf(l)).toEqual([["a", ["note:x.md", "note:y.md"], 0], ["new", ["note:z.md"], 0], ["g", ["graph"], 0]]);
    expect(root.sizes.reduce((a, b) => a + b)).toBeCloseTo(1);
  });

  it("moves a tab into another pane's centre after its active tab", () => {
    const l = moveTab(three(), note("z.md"), "a", "center");
    expect(tabsOf(l)).toEqual([["a", ["note:x.md", "note:z.md", "note:y.md"], 1], ["g", ["graph"], 0]]);
  });

  it("splitting a pane with one tab makes an empty pane; the graph pane with two makes a second graph pane", () => {
    const one = splitPane(three(), "b", "right");
    expect(tabsOf(one)).toEqual([["a", ["note:x.md", "note:y.md"], 0], ["b", ["note:z.md"], 0], ["new", [], 0], ["g", ["graph"], 0]]);
    const withLocal = openInGraphPane(three(), { kind: "local" });
    const two = splitPane(withLocal, "g", "bottom");
    expect(panes(two).filter((p) => p.graphs).map((p) => p.tabs.map(tabKey))).toEqual([["graph"], ["local"]]);
  });

  it("closing the last tab removes the pane; a split of one child becomes that child", () => {
    const l = closeTab({ root: row("s", [pane("a", [note("x.md")]), pane("b", [note("y.md")])], [0.5, 0.5]), recent: [] }, "note:x.md");
    expect(l.root).toEqual(pane("b", [note("y.md")]));
    expect(removeNode(l, "b").root).toMatchObject({ type: "group", tabs: [] });
  });

  it("keeps the active tab when tabs before it close, else clamps", () => {
    const base: Layout = { root: pane("a", ["1", "2", "3", "4"].map((n) => note(n + ".md")), { active: 2 }), recent: [] };
    expect(tabsOf(closeTabs(base, "a", (i) => i === 0))).toEqual([["a", ["note:2.md", "note:3.md", "note:4.md"], 1]]);
    expect(tabsOf(closeTabs(base, "a", (i) => i >= 2))).toEqual([["a", ["note:1.md", "note:2.md"], 1]]);
    expect(tabsOf(closeTab(base, "note:2.md"))).toEqual([["a", ["note:1.md", "note:3.md", "note:4.md"], 1]]);
  });

  it("normalises merged same-direction splits so sizes still sum to 1", () => {
    const nested = row("s", [pane("a", []), row("t", [pane("b", []), pane("c", [])], [1, 3])], [0.5, 0.5]);
    const n = normalise(nested) as Split;
    expect(n.children.map((c) => c.id)).toEqual(["a", "b", "c"]);
    expect(n.sizes).toEqual([0.5, 0.125, 0.375]);
  });

  it("renames note tabs of a file or folder and prunes missing ones", () => {
    let l = openTab(three(), note("dir/a.md"), "a");
    l = renameFolderTabs(l, "dir", "moved");
    expect(findTab(l, "note:moved/a.md")).toBeDefined();
    l = pruneTabs(l, (p) => p !== "y.md");
    expect(findTab(l, "note:y.md")).toBeUndefined();
    expect(pruneTabs(l, () => true)).toBe(l);
  });
});

describe("stored layouts", () => {
  it("round-trips through storage with v 2", () => {
    const l = three();
    expect(JSON.parse(storeLayout(l)).v).toBe(2);
    expect(loadLayout(storeLayout(l))).toEqual(l);
  });

  it.each([
    ["not JSON", "{"],
    ["a split of one child", JSON.stringify({ root: row("s", [pane("a", [])], [1]), recent: [] })],
    ["a bad tab", JSON.stringify({ root: pane("a", [{ kind: "note" } as unknown as Tab]), recent: [] })],
    ["no recent list", JSON.stringify({ root: pane("a", []) })],
  ])("loads %s as the default layout", (_, text) => {
    const l = loadLayout(text);
    expect(tabsOf(l)).toEqual([["new", [], 0], ["new", ["graph"], 0]]);
    expect((l.root as Split).sizes).toEqual([0.6, 0.4]);
  });

  it("repairs a graph tab outside the graph pane", () => {
    const allGraph = loadLayout(JSON.stringify({ root: pane("a", [{ kind: "graph" }, { kind: "local" }]), recent: [] }));
    expect(graphPane(allGraph)!.id).toBe("a");
    const mixed = loadLayout(JSON.stringify({ root: pane("a", [note("x.md"), { kind: "graph" }]), recent: [] }));
    expect(tabsOf(mixed)).toEqual([["a", ["note:x.md"], 0], ["new", ["graph"], 0]]);
  });

  it("keys per-cortex copies by the normalised root", () => {
    expect(workspaceKeyFor("C:\\Users\\a\\Notes\\")).toBe("quillvane.workspace.v1:C:/Users/a/Notes");
  });
});

describe("geometry", () => {
  it("tucks the graph pane when a pane would be narrower than 520 px", () => {
    const l = defaultLayout();
    expect(geometry(l.root).rects.get(panes(l)[0].id)!.w * 900).toBeCloseTo(540);
    expect(graphTucked(l, 900)).toBe(false);
    expect(graphTucked(l, 800)).toBe(true);
    expect(graphTucked(l, undefined)).toBe(false);
  });

  it("lists one gutter between each pair of neighbours", () => {
    const g = geometry(three().root).gutters;
    expect(g.map((x) => [x.index, +x.pos.toFixed(2)])).toEqual([[0, 0.3], [1, 0.6]]);
  });

  it.each([
    [10, 50, "left"],
    [95, 50, "right"],
    [50, 5, "top"],
    [50, 90, "bottom"],
    [50, 50, "center"],
    [10, 10, "left"],
  ] as const)("drop at %d,%d is %s", (x, y, edge) => {
    expect(dropEdge({ left: 0, top: 0, width: 100, height: 100 }, x, y)).toBe(edge);
  });

  it("resizes a pair within its total and minimum", () => {
    const round = (s: number[]) => s.map((x) => +x.toFixed(6));
    expect(round(resizePair([0.5, 0.5], 0, 0.2, 0.1))).toEqual([0.7, 0.3]);
    expect(round(resizePair([0.5, 0.5], 0, 0.6, 0.1))).toEqual([0.9, 0.1]);
    expect(round(resizePair([0.1, 0.1, 0.8], 0, -1, 0.3))).toEqual([0.1, 0.1, 0.8]);
  });
});

describe("the selected path", () => {
  it("follows the most recent pane showing a note, else keeps a path still open", () => {
    const l: Layout = { ...three(), recent: ["g", "b", "a"] };
    expect(selectedPath(l, null)).toBe("z.md");
    const graphOnly: Layout = { root: row("s", [pane("a", [note("x.md"), { kind: "dashboard" }], { active: 1 }), pane("g", [{ kind: "graph" }], { graphs: true })], [0.5, 0.5]), recent: [] };
    expect(selectedPath(graphOnly, "x.md")).toBe("x.md");
    expect(selectedPath(graphOnly, "gone.md")).toBeNull();
  });
});
