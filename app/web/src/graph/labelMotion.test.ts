import { describe, expect, it } from "vitest";
import { easeColour, frameStep, offsetTarget, stepSpring, type Spring } from "./labelMotion";

const run = (s: Spring, target: number, dt: number, steps: number, rest = 0) => {
  const path: number[] = [];
  for (let i = 0; i < steps; i++) {
    stepSpring(s, target, dt, rest);
    path.push(s.x);
  }
  return path;
};

describe("label springs", () => {
  it("step exactly: one step of 0.1 s lands where ten of 0.01 s do", () => {
    const one = { x: 0, v: 3 };
    const ten = { x: 0, v: 3 };
    run(one, 1, 0.1, 1);
    run(ten, 1, 0.01, 10);
    expect(one.x).toBeCloseTo(ten.x, 9);
    expect(one.v).toBeCloseTo(ten.v, 9);
  });

  it("are critically damped: a label fading in never overshoots and is there in half a second", () => {
    const s = { x: 0, v: 0 };
    const path = run(s, 1, 1 / 60, 30);
    path.forEach((x, i) => {
      expect(x).toBeLessThanOrEqual(1);
      if (i) expect(x).toBeGreaterThanOrEqual(path[i - 1]);
    });
    expect(s.x).toBeGreaterThan(0.99);
  });

  it.each([
    { name: "near and slow: snaps", s: { x: 0.9985, v: 0.01 }, rest: 0.002, snapped: true },
    { name: "near but fast: keeps moving", s: { x: 0.9985, v: 0.5 }, rest: 0.002, snapped: false },
    { name: "an offset within 0.02 px: snaps", s: { x: -1.49, v: 0.05 }, rest: 0.02, target: -1.5, snapped: true },
    { name: "far, with reduced motion: lands at once", s: { x: 0, v: 4 }, rest: 0.002, dt: Infinity, snapped: true },
  ])("$name", ({ s, rest, target = 1, dt = 0.001, snapped }) => {
    stepSpring(s, target, dt, rest);
    expect(s.x === target && s.v === 0).toBe(snapped);
  });
});

describe("label motion", () => {
  it.each([
    { since: 0.03, afterStill: false, want: 0.03 },
    { since: 0.5, afterStill: false, want: 0.1 },
    { since: 4, afterStill: true, want: 1 / 60 },
  ])("steps $since s as $want s (after a still spell: $afterStill)", ({ since, afterStill, want }) => {
    expect(frameStep(since, afterStill)).toBeCloseTo(want, 9);
  });

  it.each([
    { open: false, focused: false, want: 0 },
    { open: false, focused: true, want: -1.5 },
    { open: true, focused: true, want: -3.5 },
  ])("sits $want px from its place (open $open, focused $focused)", ({ open, focused, want }) => {
    expect(offsetTarget(open, focused)).toBe(want);
  });

  it("eases a colour by 1 − e^(−15 dt) a channel and snaps within half a step", () => {
    const c = [0, 100, 200];
    expect(easeColour(c, [100, 100, 100], 0.05)).toBe(true);
    close(c, [100 * (1 - Math.exp(-0.75)), 100, 200 - 100 * (1 - Math.exp(-0.75))]);
    const near = [99.7, 100, 100.4];
    expect(easeColour(near, [100, 100, 100], 0.001)).toBe(false);
    expect(near).toEqual([100, 100, 100]);
  });
});

function close(got: number[], want: number[]) {
  got.forEach((v, i) => expect(v).toBeCloseTo(want[i], 6));
}
