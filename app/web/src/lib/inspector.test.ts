import { describe, expect, it } from "vitest";
import { neighbourhood, orderCards, readInspector } from "./inspector";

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
