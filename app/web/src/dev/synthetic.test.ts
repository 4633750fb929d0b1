import { describe, expect, it } from "vitest";
import type { Graph } from "../bridge/facade";
import { addSynthetic, emptySynthetic, mergeSynthetic, nextBatch, removeSynthetic, setSyntheticCount, simulatedTrace } from "./synthetic";

// A small seeded generator, so every run draws the same notes.
function seeded(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const cortex: Graph = {
  nodes: ["a", "b", "c"].map((id) => ({ id, path: `${id}.md`, title: id, folder: "user", status: null, degree: id === "c" ? 0 : 1, tags: [] })),
  edges: [{ source: "a", target: "b" }],
};

const degrees = (g: Graph) => {
  const d = new Map<string, number>();
  for (const e of g.edges) d.set(e.source, (d.get(e.source) ?? 0) + 1).set(e.target, (d.get(e.target) ?? 0) + 1);
  return d;
};

describe("synthetic notes", () => {
  it("makes numbered notes whose links and degrees agree, without self-links or repeats", () => {
    const s = addSynthetic(emptySynthetic(), cortex, 500, 1.5, true, seeded(1));
    expect(s.nodes).toHaveLength(500);
    expect(s.nodes[0]).toMatchObject({ id: "dev:1", path: "dev/1.md" });
    expect(s.nodes[499].title).toMatch(/^[A-Z][a-z]+ [a-z]+ 500$/);
    const pairs = s.edges.map((e) => `${e.source}>${e.target}`);
    expect(new Set(pairs).size).toBe(pairs.length);
    expect(s.edges.every((e) => e.source !== e.target)).toBe(true);
    // About 1.5 links each, some to the cortex's notes.
    expect(s.edges.length).toBeGreaterThan(600);
    expect(s.edges.length).toBeLessThan(800);
    expect(s.edges.some((e) => !e.target.startsWith("dev:"))).toBe(true);
    const merged = mergeSynthetic(cortex, s);
    const d = degrees(merged);
    expect(merged.nodes.every((n) => n.degree === (d.get(n.id) ?? 0))).toBe(true);
    expect(merged.nodes.slice(0, 3).map((n) => n.id)).toEqual(["a", "b", "c"]);
  });

  it("counts on from the last number and removes notes with their links", () => {
    let s = addSynthetic(emptySynthetic(), cortex, 20, 2, false, seeded(2));
    s = removeSynthetic(s, 5, seeded(3));
    expect(s.nodes).toHaveLength(15);
    const ids = new Set(s.nodes.map((n) => n.id));
    expect(s.edges.every((e) => ids.has(e.source) && ids.has(e.target))).toBe(true);
    s = addSynthetic(s, cortex, 1, 0, false, seeded(4));
    expect(s.nodes.at(-1)!.id).toBe("dev:21");
    const d = degrees(mergeSynthetic({ nodes: [], edges: [] }, s));
    expect(s.nodes.every((n) => n.degree === (d.get(n.id) ?? 0))).toBe(true);
  });

  it.each([
    { name: "the same count changes nothing", from: 10, to: 10, want: 10 },
    { name: "a lower count removes the surplus", from: 10, to: 4, want: 4 },
    { name: "a higher count adds the difference", from: 10, to: 25, want: 25 },
  ])("setting the count: $name", ({ from, to, want }) => {
    const s = addSynthetic(emptySynthetic(), cortex, from, 1, false, seeded(5));
    const t = setSyntheticCount(s, cortex, to, 1, false, seeded(6));
    expect(t.nodes).toHaveLength(want);
    if (from === to) expect(t).toBe(s);
  });

  it("streams batches of 10 up to 25 as 10, 10 and 5, then stops", () => {
    const batches: number[] = [];
    let added = 0;
    for (let b = nextBatch(added, 10, 25); b > 0; b = nextBatch(added, 10, 25)) {
      batches.push(b);
      added += b;
    }
    expect(batches).toEqual([10, 10, 5]);
  });

  it("simulates an answer: a linked walk from a busy note and two loose notes", () => {
    const g = mergeSynthetic(cortex, addSynthetic(emptySynthetic(), cortex, 300, 2, true, seeded(7)));
    const trace = simulatedTrace(g, 10, seeded(8));
    expect(trace).toHaveLength(12);
    expect(trace[0]).toMatchObject({ from: null, strength: 1 });
    const ids = trace.map((s) => s.to);
    expect(new Set(ids).size).toBe(ids.length);
    for (const s of trace.slice(1, 10)) {
      expect(ids.slice(0, ids.indexOf(s.to))).toContain(s.from);
      expect(s.via ? s.strength === 0 : s.strength >= 0.3 && s.strength <= 0.9).toBe(true);
    }
    expect(trace.slice(10).map((s) => [s.from, s.strength])).toEqual([[null, 0.35], [null, 0.35]]);
    expect(simulatedTrace({ nodes: cortex.nodes.slice(2), edges: [] }, 10, seeded(9))).toEqual([]);
  });
});
