import { describe, expect, it } from "vitest";
import type { Graph } from "../bridge/facade";
import { clusters, counts, mostLinked, unlinked } from "./insights";

function graph(titles: string[], links: [string, string][], folders: Record<string, string> = {}): Graph {
  const degree = new Map<string, number>();
  for (const [a, b] of links) degree.set(a, (degree.get(a) ?? 0) + 1).set(b, (degree.get(b) ?? 0) + 1);
  return {
    nodes: titles.map((t) => ({ id: t, title: t, path: `${t}.md`, folder: (folders[t] ?? "user") as Graph["nodes"][number]["folder"], status: null, degree: degree.get(t) ?? 0, tags: [] })),
    edges: links.map(([source, target]) => ({ source, target })),
  };
}

describe("cortex insights", () => {
  it.each([
    { name: "a chain of three is one cluster around its middle", titles: ["a", "b", "c"], links: [["a", "b"], ["b", "c"]], want: [["b", 3]] },
    { name: "a linked pair forms none", titles: ["a", "b"], links: [["a", "b"]], want: [] },
    {
      name: "two joined triangles form two clusters around the joining notes, by title",
      titles: ["a", "b", "c", "x", "y", "z"],
      links: [["a", "b"], ["b", "c"], ["c", "a"], ["x", "y"], ["y", "z"], ["z", "x"], ["c", "x"]],
      want: [["c", 3], ["x", 3]],
    },
  ])("$name", ({ titles, links, want }) => {
    expect(clusters(graph(titles, links as [string, string][])).map((c) => [c.hub.title, c.members.length])).toEqual(want);
  });

  it("counts notes, files and links between notes, and lists the hubs and the unlinked", () => {
    const g = graph(["a", "b", "c", "lone", "pic"], [["a", "b"], ["a", "c"], ["b", "pic"]], { pic: "assets", c: "memory" });
    expect(counts(g)).toEqual({ notes: 4, files: 1, byFolder: { user: 3, memory: 1 }, links: 2 });
    expect(mostLinked(g).map((n) => n.title)).toEqual(["a", "b", "c"]);
    expect(unlinked(g).map((n) => n.title)).toEqual(["lone"]);
  });
});
