import { describe, expect, it } from "vitest";
import { placeStill } from "./still";

// A 1000 × 600 view; the picture was drawn at centre (10, 20), zoom 2, so it reaches 250 and
// 150 px past the view's sides.
const at = { centre: [10, 20] as [number, number], zoom: 2 };
const W = 1000;
const H = 600;

describe("placeStill", () => {
  it.each([
    ["the same view", [10, 20], 2, { x: 0, y: 0, hw: 750, hh: 450 }],
    // 100 layout units right at zoom 2 move the picture 200 px left; up 50 moves it 100 px down.
    ["panned within the margins", [110, 70], 2, { x: -200, y: -100, hw: 750, hh: 450 }],
    ["panned to the margin's edge", [135, 20], 2, { x: -250, y: 0, hw: 750, hh: 450 }],
    ["zoomed in 1.5 times", [10, 20], 3, { x: 0, y: 0, hw: 1125, hh: 675 }],
    ["zoomed out to where it still covers", [10, 20], 2 / 1.5, { x: 0, y: 0, hw: 500, hh: 300 }],
  ])("places the picture over %s", (_, centre, zoom, want) => {
    const got = placeStill(at, { centre: centre as [number, number], zoom }, W, H);
    expect(got).not.toBeNull();
    for (const k of ["x", "y", "hw", "hh"] as const) expect(got![k]).toBeCloseTo(want[k], 6);
  });

  it.each([
    ["panned past the margin", [136, 20], 2],
    ["panned past the margin upward", [10, 96], 2],
    ["zoomed in further than 1.5 times", [10, 20], 3.01],
    ["zoomed out so that the view's sides show", [10, 20], 1.3],
    ["panned after zooming out", [30, 20], 2 / 1.5],
  ])("gives up when %s", (_, centre, zoom) => {
    expect(placeStill(at, { centre: centre as [number, number], zoom: zoom as number }, W, H)).toBeNull();
  });
});
