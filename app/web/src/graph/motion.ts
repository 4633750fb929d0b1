// The memory graph's own motion of notes, pure: the glide that carries notes to their places in
// a regrouped layout, and the jolts that shake a note when an answer's spark reaches it. Both
// move the positions the engine draws; neither touches the layout.
import type { Vec3 } from "./camera";
import { h } from "./model";

const GLIDE = 1.7; // seconds each note's bent path takes

// The glide's ease: slow out, a brisk middle, and a small overshoot into place.
export function glideEase(u: number): number {
  if (u < 0.5) return 4 * u * u * u;
  const m = 2 * u - 1 - 1;
  return 0.5 + 0.5 * (1 + 1.6 * m * m * m + 0.6 * m * m);
}

// Notes glide from where they were to their targets (the latest layout positions, replaced while
// the layout runs). With animation each note leaves after a delay that grows with its distance
// from the centre of all, and bends sideways off the straight path (and, in space, toward the
// viewer); then, and throughout without animation, every coordinate closes in on its target by
// 1 − e^(−12 dt) a frame. The glide ends on its targets once all are within 0.05 and the layout
// run is over.
export class Glide {
  readonly from: Float32Array;
  targets: Float32Array;
  layoutOver = false;
  private delay: Float64Array;

  constructor(
    positions: Float32Array,
    private dims: 2 | 3,
    private began: number,
    private animate: boolean,
    private axis: Vec3, // the view axis, toward the viewer
  ) {
    this.from = Float32Array.from(positions);
    this.targets = Float32Array.from(positions);
    const n = positions.length / dims;
    const centre = [0, 0, 0];
    for (let i = 0; i < n; i++) for (let k = 0; k < dims; k++) centre[k] += positions[dims * i + k] / n;
    const d = new Float64Array(n);
    for (let i = 0; i < n; i++) {
      let s = 0;
      for (let k = 0; k < dims; k++) s += (positions[dims * i + k] - centre[k]) ** 2;
      d[i] = Math.sqrt(s);
    }
    let most = 0;
    for (const v of d) most = Math.max(most, v);
    if (most === 0) most = 1;
    this.delay = d.map((v) => 0.9 * Math.sqrt(v / most));
  }

  // Moves `positions` on by one frame; tells whether the glide ended (on its targets).
  step(t: number, dt: number, positions: Float32Array): boolean {
    const { dims, from, targets, axis } = this;
    const n = from.length / dims;
    const close = 1 - Math.exp(-12 * dt);
    let bending = false;
    let worst = 0;
    const move = [0, 0, 0];
    for (let i = 0; i < n; i++) {
      const o = dims * i;
      const local = t - this.began - this.delay[i];
      if (this.animate && local < GLIDE) {
        bending = true;
        if (local > 0) {
          const e = glideEase(local / GLIDE);
          const bend = 0.38 * Math.sin(Math.PI * e);
          for (let k = 0; k < dims; k++) move[k] = targets[o + k] - from[o + k];
          // Sideways: the view axis × the move (flat, the axis is the screen's normal).
          const side = [axis[1] * move[2] - axis[2] * move[1], axis[2] * move[0] - axis[0] * move[2], axis[0] * move[1] - axis[1] * move[0]];
          const lift = dims === 3 ? 0.22 * Math.sin(Math.PI * e) * Math.hypot(move[0], move[1], move[2]) : 0;
          for (let k = 0; k < dims; k++) positions[o + k] = from[o + k] + e * move[k] + bend * side[k] + lift * axis[k];
        }
      } else for (let k = 0; k < dims; k++) positions[o + k] += (targets[o + k] - positions[o + k]) * close;
      for (let k = 0; k < dims; k++) worst = Math.max(worst, Math.abs(targets[o + k] - positions[o + k]));
    }
    if (bending || worst >= 0.05 || !this.layoutOver) return false;
    positions.set(targets);
    return true;
  }
}

const JOLT_LIFE = 1.1;

// The direction a note is jolted: away from where its spark came from, or, without one (or from
// its own place), a direction of its own from its id.
export function joltDirection(id: string, from: number[] | null, at: number[], dims: 2 | 3): number[] {
  if (from) {
    const d = at.map((v, k) => v - from[k]);
    const l = Math.hypot(...d);
    if (l > 0) return d.map((v) => v / l);
  }
  const a = 2 * Math.PI * h(id);
  const d = dims === 3 ? [Math.cos(a), Math.sin(a), 2 * h(id + "z") - 1] : [Math.cos(a), Math.sin(a)];
  const l = Math.hypot(...d);
  return d.map((v) => v / l);
}

type Jolt = { dir: number[]; amp: number; start: number };

// Jolts: each note shaken at most once at a time, a damped 3.2 Hz swing along its direction for
// 1.1 s. The swing is an offset added to the note's position each frame and taken off again
// before the next.
export class Shocks {
  private jolts = new Map<number, Jolt>();
  private applied = new Map<number, number[]>();

  constructor(private dims: 2 | 3) {}

  jolt(note: number, dir: number[], amp: number, start: number): void {
    this.jolts.set(note, { dir, amp, start });
  }

  get active(): boolean {
    return this.jolts.size > 0 || this.applied.size > 0;
  }

  // One frame: last frame's offsets off, spent jolts dropped, this frame's offsets on. Tells
  // whether any position changed.
  step(t: number, positions: Float32Array): boolean {
    const changed = this.applied.size > 0;
    this.settle(positions, false);
    for (const [i, j] of this.jolts) {
      const tau = t - j.start;
      if (tau > JOLT_LIFE) {
        this.jolts.delete(i);
        continue;
      }
      if (tau < 0) continue;
      const s = j.amp * Math.sin(2 * Math.PI * 3.2 * tau) * Math.exp((-4 * tau) / JOLT_LIFE);
      const off = j.dir.map((v) => v * s);
      for (let k = 0; k < this.dims; k++) positions[this.dims * i + k] += off[k];
      this.applied.set(i, off);
    }
    return changed || this.applied.size > 0;
  }

  // Takes the offsets off the positions; for good (the jolts dropped too) unless told not to.
  settle(positions: Float32Array, forGood = true): void {
    for (const [i, off] of this.applied) for (let k = 0; k < this.dims; k++) positions[this.dims * i + k] -= off[k];
    this.applied.clear();
    if (forGood) this.jolts.clear();
  }

  // The positions were replaced (a layout update): the offsets are no longer in them.
  forget(): void {
    this.applied.clear();
  }
}
