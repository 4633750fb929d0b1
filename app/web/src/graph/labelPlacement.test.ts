import { describe, expect, it } from "vitest";
import { LabelPlacer, shortTitle } from "./labelPlacement";

const box = (x: number, y: number, w = 40, h = 14) => ({ x, y, w, h });

describe("label placement", () => {
  it.each([
    { name: "apart", cands: [{ box: box(0, 0), forced: false }, { box: box(50, 0), forced: false }], kept: [0, 50] },
    { name: "overlapping: the later is dropped", cands: [{ box: box(0, 0), forced: false }, { box: box(30, 5), forced: false }], kept: [0] },
    { name: "touching edges do not overlap", cands: [{ box: box(0, 0), forced: false }, { box: box(40, 0), forced: false }], kept: [0, 40] },
    { name: "a forced label is kept over an earlier one", cands: [{ box: box(20, 0), forced: false }, { box: box(30, 0), forced: true }], kept: [20, 30] },
    { name: "a forced label keeps 8 px from the sides", cands: [{ box: box(-10, 0), forced: true }, { box: box(190, 0), forced: true }], kept: [8, 152] },
    { name: "one under a forced label is dropped", cands: [{ box: box(100, 0), forced: true }, { box: box(110, 4), forced: false }], kept: [100] },
  ])("$name", ({ cands, kept }) => {
    const placer = new LabelPlacer(200);
    for (const c of cands) placer.add(c);
    expect(placer.placed.map((c) => c.box.x)).toEqual(kept);
  });

  it.each([
    ["a".repeat(42), "a".repeat(42)],
    ["a".repeat(43), "a".repeat(40) + "…"],
    ["a".repeat(39) + "  tail", "a".repeat(39) + "…"],
  ])("cuts %j", (title, want) => {
    expect(shortTitle(title)).toBe(want);
  });
});
