// A tick's charge split by note over helper threads. Each note's charge is a walk of the same
// tree from that note alone, so a share of the notes (a run of places in the tree's visiting
// order) can be charged anywhere from the same tree and gives the same bits as charging every
// note in one go. A helper builds that tree itself, beside this thread building its own, from
// the notes' positions and the visiting order of the last tick (the tree is built alike to the
// bit from those): a copy of the positions is a fraction of a copy of the tree, and the build,
// done everywhere at once, costs the tick no more than one build. The one thing shared between
// notes is the random source of the jitter: a helper has none, so it notes that a share needed a
// jitter value and stops; that share and every later one are then charged here in visiting
// order, drawing from the simulation's source.
// Pure: the threads are the layout worker's.
import { buildTree, chargeOn, lcg, newTree, repel, type Simulation, type Tree, type Walk } from "./simulation";

// The notes as a helper builds the tick's tree from them, one buffer copied to every helper: by
// note, x, y, z and the velocities vx, vy, vz, then the visiting order of the last tick, then a
// 1 for each pinned note.
export type ChargeNotes = { buffer: ArrayBuffer; notes: number; three: boolean; alpha: number; charge: number; theta2: number };

// A helper's share, the tick's `part`-th: the notes at places `from` up to `to` of the tick's
// visiting order; the answer gives their velocities back (3 values each, in that order) with the
// charge added, or `jittered` when a note needed a jitter value.
export type ChargeShare = { tick: number; part: number; notes: ChargeNotes; from: number; to: number };
export type ChargeAnswer = { tick: number; part: number; from: number; to: number; v: Float64Array; jittered: boolean };

// What a helper is told when the layout has come to rest: it lets its tree go (several MB at
// 10,000 notes, held for nothing while the graph is at rest).
export const REST = "rest";

// Bytes of the notes' buffer for n notes.
export const notesBytes = (n: number) => 53 * n;

// Taken before this thread builds the tick's tree (the build rewrites the visiting order), into
// `into` when given (a buffer of notesBytes(n)).
export function chargeNotes(s: Simulation, into?: ArrayBuffer): ChargeNotes {
  const n = s.n;
  const buffer = into ?? new ArrayBuffer(notesBytes(n));
  const f = new Float64Array(buffer, 0, 6 * n);
  [s.x, s.y, s.z, s.vx, s.vy, s.vz].forEach((a, k) => f.set(a.subarray(0, n), k * n));
  new Int32Array(buffer, 48 * n, n).set(s.tree.order);
  new Uint8Array(buffer, 52 * n, n).set(s.fixed);
  return { buffer, notes: n, three: s.dims === 3, alpha: s.alpha, charge: s.charge, theta2: s.theta2 };
}

// The helper's side: builds the tick's tree, in a tree of its own kept from share to share, and
// charges every free note of the share.
export class ShareCharger {
  private tree: Tree | null = null;
  // ms the last share's tree took to build.
  built = 0;

  constructor(private readonly now: () => number = () => performance.now()) {}

  rest(): void {
    this.tree = null;
  }

  charge(share: ChargeShare): ChargeAnswer {
    const { buffer, notes: n, three, alpha, charge, theta2 } = share.notes;
    const f = new Float64Array(buffer, 0, 6 * n);
    const fixed = new Uint8Array(buffer, 52 * n, n);
    const dims = three ? 3 : 2;
    const began = this.now();
    if (!this.tree || this.tree.next.length !== n || this.tree.dims !== dims) this.tree = newTree(n, dims);
    const t = this.tree;
    t.order.set(new Int32Array(buffer, 48 * n, n));
    buildTree(t, f.subarray(0, n), f.subarray(n, 2 * n), f.subarray(2 * n, 3 * n), theta2, charge);
    this.built = this.now() - began;
    const walk: Walk = { body: t.body, leaf: t.leaf, stop: t.stop, skip: t.skip, px: t.px, py: t.py, pz: t.pz, cells: t.walked, three, alpha, charge };
    let jittered = false;
    const none = () => ((jittered = true), 0.5);
    const { from, to } = share;
    const v = new Float64Array(3 * (to - from));
    const { order } = t;
    for (let o = from; o < to && !jittered; o++) {
      const i = order[o];
      if (fixed[i]) continue;
      const at = 3 * (o - from);
      v[at] = f[3 * n + i];
      v[at + 1] = f[4 * n + i];
      v[at + 2] = f[5 * n + i];
      chargeOn(walk, o, v, at, none);
    }
    return { tick: share.tick, part: share.part, from, to, v, jittered };
  }
}

// A made-up share of `n` notes shaped like a new layout's first ticks (a few scattered wide, so
// that the walk passes cells lying wholly beyond its reach, most crowded in a tiny spot: a deep
// tree that outgrows its arrays), flat or in space; with `spots`, every fourth note on the very
// spot of the one before. Its tick is 0, which no real one is. The charge of a share stops at
// its first note that needs jitter (the layout's own thread charges the rest), so the walk
// itself is practised on shares without shared spots. Its alpha is a fraction, as a layout's is
// at every tick (it cools before the charge): a whole one was kept by the engine as a small
// integer, and the first real share's fraction then threw the walk's optimised code away.
export function practiceShare(n: number, three: boolean, spots: boolean): ChargeShare {
  const random = lcg();
  const buffer = new ArrayBuffer(notesBytes(n));
  const f = new Float64Array(buffer, 0, 3 * n);
  for (let i = 0; i < n; i++) {
    const spread = i % 4 === 0 ? 4000 : 0.01;
    for (let k = 0; k < (three ? 3 : 2); k++) f[k * n + i] = spots && i % 4 === 3 ? f[k * n + i - 1] : spread * random();
  }
  const order = new Int32Array(buffer, 48 * n, n);
  for (let i = 0; i < n; i++) order[i] = i;
  return { tick: 0, part: 0, notes: { buffer, notes: n, three, alpha: 0.5, charge: -26, theta2: 0.9 }, from: 0, to: n };
}

// A helper's practice before its first real share, one share of each kind: its first real
// shares ran several times slower on code not yet optimised, and held whole ticks of the layout
// back.
export const practiceShares = (): ChargeShare[] =>
  [false, true].flatMap((spots) => [false, true].map((three) => practiceShare(3000, three, spots)));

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
