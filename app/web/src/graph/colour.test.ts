import { describe, expect, it } from "vitest";
import { glowColour, ink, vivid } from "./colour";
import type { Rgb } from "./model";

const close = (got: number[], want: number[]) => got.forEach((v, i) => expect(v).toBeCloseTo(want[i], 3));

describe("vivid", () => {
  it.each([
    { name: "a grey note glows white", tint: [0.3, 0.3, 0.3], want: [1, 1, 1] },
    { name: "a colour keeps its hue at full brightness", tint: [0.4, 0.2, 0], want: [1, 0.5, 0] },
    { name: "black stays black", tint: [0, 0, 0], want: [0, 0, 0] },
  ])("$name", ({ tint, want }) => close(vivid(tint), want));
});

describe("ink", () => {
  it("passes light through on dark themes, opaque", () => {
    close(ink([0.2, 0.5, 0.9], false), [0.2, 0.5, 0.9, 1]);
  });

  it.each([
    // Greys turn near-black ink, whatever their brightness once opaque.
    { name: "bright grey", c: [0.8, 0.8, 0.8], want: [0.2, 0.2, 0.2, 1] },
    { name: "mid grey", c: [0.5, 0.5, 0.5], want: [0.2, 0.2, 0.2, 1] },
    // Faint light is faint ink: alpha 2.6 × brightness, colour premultiplied.
    { name: "faint grey", c: [0.1, 0.1, 0.1], want: [0.052, 0.052, 0.052, 0.26] },
    // A saturated colour keeps its saturation and deepens less than grey.
    { name: "pure red", c: [0.3, 0, 0], want: [0.82 * 0.78, 0, 0, 0.78] },
    // The spark's yellow turns deep amber.
    { name: "spark yellow", c: [1, 0.835, 0.29], want: [0.6402, 0.6402 * 0.835 ** 2.2, 0.6402 * 0.29 ** 2.2, 1] },
  ])("light themes: $name", ({ c, want }) => close(ink(c as Rgb, true), want));

  it("light themes: only light brighter than 0.35 / 2.6 inks solidly enough to cover notes behind it", () => {
    // The notes' layer writes depth where alpha is above 0.35: a faint halo stays behind its
    // neighbours, a note's core covers them.
    expect(ink([0.12, 0.12, 0.12], true)[3]).toBeLessThan(0.35);
    expect(ink([0.2, 0.15, 0.1], true)[3]).toBeGreaterThan(0.35);
  });
});

describe("glowColour", () => {
  it.each([
    { tint: [0.3, 0.3, 0.3], light: false, want: [255, 255, 255] },
    { tint: [0.3, 0.3, 0.3], light: true, want: [130, 130, 130] },
    { tint: [0.5, 0, 0], light: false, want: [255, 140, 140] },
    { tint: [0.5, 0, 0], light: true, want: [130, 10, 10] },
    { tint: [0.4, 0.2, 0], light: true, want: [130, 40, 10] },
  ])("$tint on $light", ({ tint, light, want }) => expect(glowColour(tint, light)).toEqual(want));
});
