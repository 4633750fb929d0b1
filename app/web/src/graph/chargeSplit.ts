// A tick's charge split by note over helper threads. Each note's charge is a walk of the same
// tree from that note alone, so a share of the notes (a run of places in the tree's visiting
// order) can be charged anywhere from a copy of the tree and gives the same bits as charging
// every note in one go. The one thing shared between notes is the random source of the jitter:
// a helper has none, so it notes that a share needed a jitter value and stops; that share and
// every later one are then charged here in visiting order, drawing from the simulation's source.
// Pure: the threads are the layout worker's.
import { BODY, chargeOn, repel, type Simulation, type Walk } from "./simulation";

// The tree of the tick under way as one buffer, copied to every helper: in visiting order the
// cells' BODY values, the notes' x, y and z, the cells' leaf, stop and skip, and a 1 for each
// pinned note.
export type ChargeTree = { buffer: ArrayBuffer; notes: number; cells: number; three: boolean; alpha: number; charge: number };

// A helper's share: the velocities of the notes at places `from` up to `to`, 3 values each; the
// answer gives them back with the charge added, or `jittered` when a note needed a jitter value.
export type ChargeShare = { tick: number; tree: ChargeTree; from: number; to: number; v: Float64Array };
export type ChargeAnswer = { tick: number; from: number; to: number; v: Float64Array; jittered: boolean };

// What a helper says once its module has loaded.
export const READY = "ready";

export function chargeTree(s: Simulation): ChargeTree {
  const t = s.tree;
  const n = s.n;
  const cells = t.walked;
  const floats = cells * BODY + 3 * n;
  const buffer = new ArrayBuffer(8 * floats + 4 * 3 * cells + n);
  const f = new Float64Array(buffer, 0, floats);
  f.set(t.body.subarray(0, cells * BODY));
  f.set(t.px.subarray(0, n), cells * BODY);
  f.set(t.py.subarray(0, n), cells * BODY + n);
  f.set(t.pz.subarray(0, n), cells * BODY + 2 * n);
  const ints = new Int32Array(buffer, 8 * floats, 3 * cells);
  ints.set(t.leaf.subarray(0, cells));
  ints.set(t.stop.subarray(0, cells), cells);
  ints.set(t.skip.subarray(0, cells), 2 * cells);
  const pinned = new Uint8Array(buffer, 8 * floats + 12 * cells, n);
  const { order } = t;
  for (let o = 0; o < n; o++) pinned[o] = s.fixed[order[o]];
  return { buffer, notes: n, cells, three: s.dims === 3, alpha: s.alpha, charge: s.charge };
}

export function chargeShare(s: Simulation, tick: number, tree: ChargeTree, from: number, to: number): ChargeShare {
  const { order } = s.tree;
  const v = new Float64Array(3 * (to - from));
  for (let o = from; o < to; o++) {
    const i = order[o];
    v[3 * (o - from)] = s.vx[i];
    v[3 * (o - from) + 1] = s.vy[i];
    v[3 * (o - from) + 2] = s.vz[i];
  }
  return { tick, tree, from, to, v };
}

// The helper's side: the charge on every free note of the share.
export function chargeWork(share: ChargeShare): ChargeAnswer {
  const { buffer, notes: n, cells, three, alpha, charge } = share.tree;
  const floats = cells * BODY + 3 * n;
  const f = new Float64Array(buffer, 0, floats);
  const ints = new Int32Array(buffer, 8 * floats, 3 * cells);
  const pinned = new Uint8Array(buffer, 8 * floats + 12 * cells, n);
  const walk: Walk = {
    body: f.subarray(0, cells * BODY),
    px: f.subarray(cells * BODY, cells * BODY + n),
    py: f.subarray(cells * BODY + n, cells * BODY + 2 * n),
    pz: f.subarray(cells * BODY + 2 * n),
    leaf: ints.subarray(0, cells),
    stop: ints.subarray(cells, 2 * cells),
    skip: ints.subarray(2 * cells),
    cells, three, alpha, charge,
  };
  let jittered = false;
  const none = () => ((jittered = true), 0.5);
  const { from, to, v } = share;
  for (let o = from; o < to && !jittered; o++) if (!pinned[o]) chargeOn(walk, o, v, 3 * (o - from), none);
  return { tick: share.tick, from, to, v, jittered };
}

// Ends the tick's charge from the answers of all shares (the places from `from` on, every one
// covered once): a share that jittered and every share after it are charged here.
export function takeCharge(s: Simulation, from: number, answers: ChargeAnswer[]): void {
  answers.sort((a, b) => a.from - b.from);
  const { order } = s.tree;
  const three = s.dims === 3;
  s.charged = from;
  for (const a of answers) {
    if (a.jittered) break;
    for (let o = a.from; o < a.to; o++) {
      const i = order[o];
      if (s.fixed[i]) continue;
      s.vx[i] = a.v[3 * (o - a.from)];
      s.vy[i] = a.v[3 * (o - a.from) + 1];
      if (three) s.vz[i] = a.v[3 * (o - a.from) + 2];
    }
    s.charged = a.to;
  }
  repel(s, s.n);
}

// `parts` runs of places from `from` to the end of the visiting order, as even as whole notes allow.
export function splitPlaces(from: number, to: number, parts: number): number[] {
  return Array.from({ length: parts + 1 }, (_, k) => from + Math.round(((to - from) * k) / parts));
}
