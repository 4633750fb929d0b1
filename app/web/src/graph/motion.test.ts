import { describe, expect, it } from "vitest";
import { Glide, glideEase, joltDirection, Shocks } from "./motion";
import { h } from "./model";

// Steps a glide at 60 frames a second until it ends (or 10 s pass); the frames it took.
function run(g: Glide, positions: Float32Array, from = 0, onFrame?: (t: number) => void): number {
  let frame = 0;
  for (; frame < 600; frame++) {
    const t = from + frame / 60;
    const ended = g.step(t, 1 / 60, positions);
    onFrame?.(t);
    if (ended) break;
  }
  return frame;
}

describe("glide", () => {
  it("eases from 0 to 1 through the middle, overshooting a little near the end", () => {
    expect([glideEase(0), glideEase(0.5), glideEase(1)]).toEqual([0, expect.closeTo(0.5, 12), 1]);
    expect(glideEase(0.9)).toBeGreaterThan(1);
  });

  it("bends each note off its straight path, the far ones leaving last, and lands on the targets", () => {
    // The centre note leaves at once, the outer ones 0.9 s later.
    const positions = Float32Array.from([0, 0, -10, 0, 10, 0]);
    const g = new Glide(positions, 2, 0, true, [0, 0, 1]);
    g.targets = Float32Array.from([0, 20, -10, 20, 10, 20]);
    let mid: number[] = [];
    run(g, positions, 0, (t) => {
      if (Math.abs(t - 0.85) < 1e-9) mid = [...positions];
      if (Math.abs(t - 2) < 1e-9) g.layoutOver = true;
    });
    // Halfway along its path the centre note is pushed sideways (the move is +y, so −x).
    expect(mid[0]).toBeLessThan(-1);
    expect(mid[1]).toBeCloseTo(10, 6);
    expect([mid[2], mid[3]]).toEqual([-10, 0]);
    expect([...positions]).toEqual([0, 20, -10, 20, 10, 20]);
  });

  it("without animation closes in by 1 − e^(−12 dt) a frame and ends only once the layout run is over", () => {
    const positions = Float32Array.from([0, 0]);
    const g = new Glide(positions, 2, 0, false, [0, 0, 1]);
    g.targets = Float32Array.from([10, 0]);
    g.step(0, 0.05, positions);
    expect(positions[0]).toBeCloseTo(10 * (1 - Math.exp(-0.6)), 5);
    expect(run(g, positions)).toBe(600);
    g.layoutOver = true;
    expect(g.step(10, 1 / 60, positions)).toBe(true);
  });
});

describe("jolts", () => {
  it("points away from the spark's start, else along the note's own direction", () => {
    expect(joltDirection("n", [0, 0, 0], [3, 0, 4], 3)).toEqual([0.6, 0, 0.8]);
    const a = 2 * Math.PI * h("n");
    const own = joltDirection("n", [1, 1], [1, 1], 2);
    expect(own[0]).toBeCloseTo(Math.cos(a), 9);
    expect(own[1]).toBeCloseTo(Math.sin(a), 9);
    expect(Math.hypot(...joltDirection("n", null, [0, 0, 0], 3))).toBeCloseTo(1, 9);
  });

  it("swings a note at 3.2 Hz, damped, and gives it back its place after 1.1 s", () => {
    const positions = Float32Array.from([5, 5, 0, 0]);
    const s = new Shocks(2);
    s.jolt(0, [1, 0], 2, 1);
    expect(s.step(0.5, positions)).toBe(false);
    s.step(1 + 0.25 / 3.2, positions);
    expect(positions[0]).toBeCloseTo(5 + 2 * Math.exp((-4 * 0.25) / 3.2 / 1.1), 5);
    expect([positions[1], positions[2], positions[3]]).toEqual([5, 0, 0]);
    expect(s.step(2.2, positions)).toBe(true);
    expect([...positions]).toEqual([5, 5, 0, 0]);
    expect(s.active).toBe(false);
  });

  it("takes its offsets off before a new graph, and forgets them when a layout update replaces the positions", () => {
    const positions = Float32Array.from([0, 0]);
    const s = new Shocks(2);
    s.jolt(0, [0, 1], 1, 0);
    s.step(0.1, positions);
    s.settle(positions);
    expect([...positions]).toEqual([0, expect.closeTo(0, 6)]);
    expect(s.active).toBe(false);
    s.jolt(0, [0, 1], 1, 0);
    s.step(0.1, positions);
    const fresh = Float32Array.from([7, 7]);
    s.forget();
    s.step(0.2, fresh);
    expect(fresh[0]).toBe(7);
    expect(fresh[1]).toBeCloseTo(7 + Math.sin(2 * Math.PI * 3.2 * 0.2) * Math.exp(-0.8 / 1.1), 5);
  });
});
