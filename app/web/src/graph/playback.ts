// How an answer's trace plays on the memory graph, pure: which note is the origin and when it
// fires, where each spark starts and how long it runs (along a link from a lit note, or leaping
// from the origin through free space), when each reached note fires and is announced, and how a
// later part of the same answer extends what is lit. The engine draws and times what this plans.
import type { TraceStep } from "../bridge/facade";

export type Lit = { time: number; strength: number; via: boolean };
export type Point = number[]; // a note's position, 2 or 3 values
export type Spark = { from: Point; to: Point; start: number; duration: number; arc: boolean };
// A link a spark runs along: its index, start, duration, and whether it runs source → target.
export type Walk = { link: number; start: number; duration: number; forward: boolean };
// A note's firing as the chimes and the jolts hear of it.
export type Firing = { id: string; from: Point | null; time: number; strength: number; via: boolean };

export type Scene = {
  // The note exists and is shown.
  usable: (id: string) => boolean;
  position: (id: string) => Point;
  // The link joining two notes, as its index and whether `from` is its source; null when none.
  link: (from: string, to: string) => { index: number; fromSource: boolean } | null;
  medianEdge: number;
};

export type PlayState = { state: "rest" | "lit" | "fading"; origin: string | null; fire: Map<string, Lit> };

export type Plan = {
  extending: boolean;
  fire: Map<string, Lit>; // every lit note after this play
  origin: string | null;
  ignite: number; // when the origin fires; when extending, when the extension starts
  sparks: Spark[]; // this play's; none under reduced motion
  walks: Walk[]; // this play's
  firings: Firing[]; // none under reduced motion
  end: number; // when the last spark arrives
};

const distance = (a: Point, b: Point) => Math.hypot(...a.map((v, k) => v - b[k]));

export function planPlay(
  trace: TraceStep[],
  opts: { extend: boolean; reducedMotion: boolean; cinematic: boolean },
  now: number,
  was: PlayState,
  scene: Scene,
): Plan {
  const reduced = opts.reducedMotion;
  const extending = opts.extend && was.state === "lit" && was.origin !== null;
  const fire = extending ? new Map([...was.fire].map(([id, f]) => [id, { ...f }])) : new Map<string, Lit>();
  const firings: Firing[] = [];
  let origin = extending ? was.origin : null;
  let s: number;
  if (!extending) {
    let best: TraceStep | null = null;
    for (const step of trace) if (scene.usable(step.to) && !step.via && (!best || step.strength > best.strength)) best = step;
    origin = best?.to ?? null;
    s = reduced ? now - 10 : opts.cinematic ? now + 1 : now + 0.55;
    if (best) {
      fire.set(best.to, { time: s, strength: best.strength, via: false });
      if (!reduced) firings.push({ id: best.to, from: null, time: s, strength: best.strength, via: false });
    }
  } else s = reduced ? now - 10 : now + 0.05;
  const sparks: Spark[] = [];
  const walks: Walk[] = [];
  let leaps = 0;
  let end = s;
  for (const step of trace) {
    if (!scene.usable(step.to)) continue;
    const lit = fire.get(step.to);
    if (extending && lit) {
      lit.strength = step.strength;
      lit.via = lit.via && step.via;
      continue;
    }
    if (step.to === origin) continue;
    const to = scene.position(step.to);
    const fromLit = step.from !== null && scene.usable(step.from) ? fire.get(step.from) : undefined;
    let start: number;
    let duration: number;
    let from: Point | null;
    if (fromLit) {
      from = scene.position(step.from!);
      start = Math.max(fromLit.time, s) + 0.04;
      duration = 0.16 + 0.22 * Math.min(distance(from, to) / (2.5 * scene.medianEdge), 1);
      const link = scene.link(step.from!, step.to);
      if (link) walks.push({ link: link.index, start: reduced ? now - 10 : start, duration, forward: link.fromSource });
      if (!reduced) sparks.push({ from, to, start, duration, arc: false });
    } else {
      from = origin !== null ? scene.position(origin) : null;
      start = s + 0.06 + 0.08 * leaps++;
      duration = 0.24 + 0.3 * Math.min((from ? distance(from, to) : 0) / (8 * scene.medianEdge), 1);
      if (!reduced && from) sparks.push({ from, to, start, duration, arc: true });
    }
    const arrival = reduced ? now - 10 : start + duration;
    if (!lit && !reduced) firings.push({ id: step.to, from, time: arrival, strength: step.strength, via: step.via });
    if (!lit || lit.strength < step.strength) fire.set(step.to, { time: lit?.time ?? arrival, strength: step.strength, via: step.via });
    end = Math.max(end, start + duration);
  }
  return { extending, fire, origin, ignite: s, sparks, walks, firings, end };
}
