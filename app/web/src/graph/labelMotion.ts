// How graph labels move, pure: critically damped springs (opacity, focus amount, vertical offset)
// stepped exactly for the frame's time, and colours eased channel by channel. A label that
// appears comes up from a little below its place and fades in; one that goes fades out where its
// note is, instead of popping.

export type Spring = { x: number; v: number };

// Stiffness of every label spring, per second.
export const STIFFNESS = 15;

// `s` after `dt` seconds toward `target`, exactly (no step error whatever the frame time); it
// snaps to rest within `rest` of the target once its speed is below ten times that. An endless
// step (reduced motion) lands on the target.
export function stepSpring(s: Spring, target: number, dt: number, rest: number): void {
  if (dt === Infinity) {
    s.x = target;
    s.v = 0;
    return;
  }
  const w = STIFFNESS;
  const d = s.x - target;
  const e = Math.exp(-w * dt);
  const c = s.v + w * d;
  s.x = target + (d + c * dt) * e;
  s.v = (s.v - w * c * dt) * e;
  if (Math.abs(s.x - target) < rest && Math.abs(s.v) < 10 * rest) {
    s.x = target;
    s.v = 0;
  }
}

// A colour (0..255 channels) moved toward `target` by 1 − e^(−15 dt) per channel, snapping
// within half a step of it. Whether it still moves.
export function easeColour(c: number[], target: readonly number[], dt: number): boolean {
  const k = 1 - Math.exp(-STIFFNESS * dt);
  let moving = false;
  for (let i = 0; i < 3; i++) {
    const next = c[i] + (target[i] - c[i]) * k;
    c[i] = Math.abs(target[i] - next) < 0.5 ? target[i] : next;
    if (c[i] !== target[i]) moving = true;
  }
  return moving;
}

// The frame time the springs step by: the time since the last drawn frame, at most 0.1 s, and
// 1/60 s for the first frame after a spell in which the labels stood still.
export const frameStep = (since: number, afterStill: boolean) => (afterStill ? 1 / 60 : Math.min(Math.max(since, 0), 0.1));

// How far a label sits below its resting place, in px: a label appearing starts 4 px low; the
// open note's label sits 2 px higher, and a focused one 1.5 px higher still.
export const APPEAR_DROP = 4;
export const offsetTarget = (open: boolean, focused: boolean) => (open ? -2 : 0) - (focused ? 1.5 : 0);
