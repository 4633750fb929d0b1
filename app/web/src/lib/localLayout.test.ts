import { describe, expect, it } from "vitest";
import { frame, MAX_TICKS, startLayout, tick, type LocalLayout } from "./localLayout";

const run = (count: number, links: [number, number][], centre: number) => {
  const l = startLayout(count, links, centre);
  let rounds = 0;
  while (!tick(l, 25)) rounds++;
  return { l, rounds };
};

// A star around the note, a chain off one neighbour, a loop, a repeated link and a lone note.
const shapes: [string, number, [number, number][], number][] = [
  ["a single note", 1, [], 0],
  ["two notes", 2, [[0, 1]], 1],
  ["a star", 7, [[0, 1], [0, 2], [0, 3], [0, 4], [0, 5], [0, 6]], 0],
  ["a chain with a loop and a repeat", 6, [[2, 0], [0, 1], [1, 3], [3, 4], [4, 5], [5, 5], [0, 1], [1, 0]], 2],
  ["a dense tangle", 24, Array.from({ length: 60 }, (_, k) => [k % 24, (k * 7 + 3) % 24] as [number, number]), 5],
];

const spots = (l: LocalLayout) => frame(l, 240, 160, 16);

describe("local layout", () => {
  it.each(shapes)("%s: ends, is the same every time, frames the note and keeps nodes apart", (_, count, links, centre) => {
    const a = run(count, links, centre);
    const b = run(count, links, centre);
    expect(a.l.ticks).toBeLessThanOrEqual(MAX_TICKS);
    const pa = spots(a.l);
    expect(pa).toEqual(spots(b.l));
    expect(pa[centre]).toEqual({ x: 120, y: 80 });
    for (const p of pa) {
      expect(p.x).toBeGreaterThanOrEqual(16 - 1e-9);
      expect(p.x).toBeLessThanOrEqual(224 + 1e-9);
      expect(p.y).toBeGreaterThanOrEqual(16 - 1e-9);
      expect(p.y).toBeLessThanOrEqual(144 + 1e-9);
    }
    for (let i = 0; i < pa.length; i++)
      for (let j = i + 1; j < pa.length; j++) expect(Math.hypot(pa[i].x - pa[j].x, pa[i].y - pa[j].y)).toBeGreaterThan(6);
  });

  it("pulls linked notes closer than unlinked ones", () => {
    // 0 is the note, 1 links to it, 2 links only to 1.
    const { l } = run(3, [[0, 1], [1, 2]], 0);
    const d = (i: number, j: number) => Math.hypot(l.x[i] - l.x[j], l.y[i] - l.y[j]);
    expect(d(0, 1)).toBeLessThan(d(0, 2));
  });

  it("ignores links to nodes it does not have", () => {
    const { l } = run(2, [[0, 1], [1, 7], [-1, 0]], 0);
    expect(l.links).toEqual([[0, 1]]);
  });
});
