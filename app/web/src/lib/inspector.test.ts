import { describe, expect, it } from "vitest";
import { dragStep, keepNeighbourhood, moveItem, neighbourhood, orderCards, readInspector, settleTop, storedOrder } from "./inspector";

describe("inspector state", () => {
  it.each([
    [{}, { open: false, folded: [], depth: 1, order: [] }],
    [{ open: true, folded: ["links", 3, null], depth: 2, order: ["files", {}] }, { open: true, folded: ["links"], depth: 2, order: ["files"] }],
    [{ open: "yes", depth: 4 }, { open: false, folded: [], depth: 1, order: [] }],
    [{ depth: "2", folded: "links" }, { open: false, folded: [], depth: 1, order: [] }],
  ])("%j reads as %j", (stored, state) => expect(readInspector(stored)).toEqual(state));
});

describe("card order", () => {
  const cards = ["properties", "graph", "outline", "links", "files"].map((id) => ({ id }));
  it.each([
    [[], ["properties", "graph", "outline", "links", "files"]],
    // Cards the stored order names lead; ids of other columns' cards change nothing.
    [["links", "local", "properties"], ["links", "properties", "graph", "outline", "files"]],
    [["files", "outline", "links", "graph", "properties"], ["files", "outline", "links", "graph", "properties"]],
  ])("%j", (order, ids) => expect(orderCards(cards, order).map((c) => c.id)).toEqual(ids));
});

describe("neighbourhood", () => {
  const node = (id: string) => ({ id, path: `${id}.md` });
  const graph = {
    nodes: ["a", "b", "c", "d", "e"].map(node),
    edges: [
      { source: "a", target: "b" },
      { source: "c", target: "b" },
      { source: "c", target: "d" },
      { source: "a", target: "a" },
      { source: "a", target: "b" },
    ],
  };
  it.each([
    ["a.md", 1, ["a", "b"], 3],
    ["a.md", 2, ["a", "b", "c"], 4],
    ["a.md", 3, ["a", "b", "c", "d"], 5],
    ["e.md", 1, ["e"], 0],
    ["x.md", 2, [], 0],
  ])("%s at %i", (path, depth, ids, edges) => {
    const n = neighbourhood(graph, path, depth);
    expect(n.nodes.map((x) => x.id)).toEqual(ids);
    expect(n.edges.length).toBe(edges);
  });
});

describe("dragging a card", () => {
  // Three cards of heights 100, 50 and 80 with 10 between them.
  const slots = [
    { top: 0, height: 100 },
    { top: 110, height: 50 },
    { top: 170, height: 80 },
  ];
  it.each([
    // origin, wanted top → drawn top, offsets, target
    [0, 0, 0, [0, 0, 0], 0],
    [0, 30, 30, [30, 0, 0], 0], // bottom 130 not yet below the second's middle 135
    [0, 40, 40, [40, -110, 0], 1], // bottom 140 passed it
    [0, 500, 150, [150, -110, -110], 2], // kept inside the column: bottom on the last card's bottom
    [2, -90, 0, [90, 90, -170], 0], // kept at the first card's top, both others pushed down
    [2, 140, 140, [0, 0, -30], 2], // top 140 not yet above the second's middle 135
    [2, 130, 130, [0, 90, -40], 1], // above it: the second moves down by 80 + 10
    [1, 40, 40, [60, -70, 0], 0],
  ])("card %i wanting %i", (origin, want, top, offsets, target) => {
    const step = dragStep(slots, origin, want);
    expect(step).toEqual({ top, offsets, target });
  });

  it("never moves the only card of a column", () => {
    expect(dragStep([{ top: 12, height: 40 }], 0, 300)).toEqual({ top: 12, offsets: [0], target: 0 });
  });

  it.each([
    [0, 1, 60], // moving down: its bottom on the second's bottom
    [0, 2, 150],
    [2, 0, 0], // moving up: on the target's top
    [1, 1, 110], // back where it was
  ])("card %i dropped at %i rests at %i", (origin, target, top) => expect(settleTop(slots, origin, target)).toBe(top));

  it.each([
    // new column order, stored order → order to store
    [["graph", "properties", "outline"], [], ["graph", "properties", "outline"]],
    [["graph", "properties", "links"], ["cortex", "links", "week", "graph"], ["graph", "properties", "links", "cortex", "week"]],
    [["local"], ["hubs", "local"], ["local", "hubs"]],
  ])("%j over %j stores %j", (column, stored, order) => expect(storedOrder(column, stored)).toEqual(order));

  it.each([
    [0, 1, ["b", "a", "c"]],
    [0, 2, ["b", "c", "a"]],
    [2, 0, ["c", "a", "b"]],
    [1, 1, ["a", "b", "c"]],
  ])("moving %i to %i", (from, to, ids) => expect(moveItem(["a", "b", "c"], from, to)).toEqual(ids));
});

describe("keeping the neighbourhood", () => {
  const node = (id: string, title = id, status: string | null = null, folder = "user") => ({ id, path: `${id}.md`, title, status, folder, degree: 1 });
  const prev = { nodes: [node("a"), node("b")], edges: [{ source: "a", target: "b" }] };
  it.each([
    ["the same nodes and links", { nodes: [node("a"), node("b")], edges: [{ source: "a", target: "b" }] }, true],
    ["a changed title", { nodes: [node("a"), node("b", "B")], edges: [{ source: "a", target: "b" }] }, false],
    ["a new status", { nodes: [node("a", "a", "done"), node("b")], edges: [{ source: "a", target: "b" }] }, false],
    ["another folder", { nodes: [node("a"), node("b", "b", null, "facts")], edges: [{ source: "a", target: "b" }] }, false],
    ["another link", { nodes: [node("a"), node("b")], edges: [{ source: "b", target: "a" }] }, false],
    ["another node", { nodes: [node("a"), node("b"), node("c")], edges: [{ source: "a", target: "b" }] }, false],
  ])("%s", (_, next, kept) => expect(keepNeighbourhood(prev, next) === prev).toBe(kept));
});
