// The layout worker's helper threads for a large layout's charge, and the slice that uses them.
// Each tick the notes are copied to every helper, which builds the tick's tree as this thread
// builds its own; this thread charges the first run of notes itself while the helpers charge
// theirs, then takes their answers, adds the other forces and moves the notes. A tick so spread
// ends in the same bits as one charged here alone.
import { chargeNotes, notesBytes, practiceShares, REST, splitPlaces, takeCharge, type ChargeAnswer } from "./chargeSplit";
import { cool, end, finished, plant, repel, type Simulation } from "./simulation";

// Below this many notes a tick costs a few milliseconds, and handing the notes to the helpers and
// waiting for them takes a good part of that.
export const SPLIT_FROM = 4000;

// An answer with the time its helper spent building the tree and charging the share (ms), and
// the buffer of the notes it was sent, handed back to be filled again.
export type HelperAnswer = ChargeAnswer & { built?: number; ms?: number; spare?: ArrayBuffer };

type Waiting = { tick: number; answers: HelperAnswer[]; places: number[]; sim: Simulation; done: () => void };

// How much the measure of the latest tick counts in each part's speed.
const FRESH = 0.5;

export class ChargeHelpers {
  private ticks = 0;
  private waiting: Waiting | null = null;
  private failed = false;
  // ms: the last two whole ticks, which a slice's plan goes by.
  private tickCost = 0;
  private tickBefore = 0;
  private readonly workers: Worker[];
  // The helpers that answered their practice, in the order they did: until one has, this thread
  // charges alone rather than wait for a helper's module to load.
  private readonly ready: Worker[] = [];
  private asked = 0;
  // Notes per ms of each part of the last split, this thread's first (an empty list: split
  // evenly), and the ms each part spends before and after its charge: this thread handing the
  // shares out, building its tree and taking the answers back, a helper building its tree. The
  // next split gives each part notes by its speed, so that all end together: a helper on a busy
  // core gets fewer, and this thread fewer by what its handing out costs.
  private speeds: number[] = [];
  private overheads: number[] = [];
  // Notes' buffers the helpers handed back: a fresh buffer of that size for each helper each
  // tick cost more than the rest of handing the shares out, most of it the collector's.
  private spare: ArrayBuffer[] = [];

  constructor(make: () => Worker, count: number, private readonly now: () => number = () => performance.now()) {
    this.workers = Array.from({ length: count }, () => {
      const w = make();
      // A helper practises on shares sent the way real ones are, buffers handed off both ways:
      // the first buffer a thread hands off ends the engine's assumption, compiled into every
      // typed array read, that none ever was. Practising on shares of its own, a helper threw
      // its optimised code away at its first real answer, and this thread at its first share.
      const practice = practiceShares();
      let left = practice.length;
      w.onmessage = (e: MessageEvent<ChargeAnswer>) => {
        if (e.data.tick) this.answered(e.data);
        else if (--left === 0) this.ready.push(w);
      };
      // A helper that cannot run leaves the charge to this thread, now and from then on.
      w.onerror = () => this.fail();
      for (const share of practice) w.postMessage(share, [share.notes.buffer]);
      return w;
    });
  }

  get usable(): boolean {
    return !this.failed && this.workers.length > 0;
  }

  // Whether a tick's charge would be shared now: until a helper is ready the layout runs in the
  // ordinary slices, which cut a tick to the budget (the first ticks, before the code is
  // optimised, cost many times a later one).
  get active(): boolean {
    return this.usable && this.ready.length > 0;
  }

  // The charge of the tick under way (its alpha cooled, its tree not yet built): builds the tree
  // here and charges with the helpers. A later call abandons one still waiting: its answers are
  // dropped and its promise never settles, as its run was replaced.
  charge(s: Simulation): Promise<void> {
    const helpers = this.usable ? this.ready.slice() : [];
    if (!helpers.length) {
      plant(s);
      repel(s, s.n);
      return Promise.resolve();
    }
    const tick = ++this.ticks;
    const began = this.now();
    const places = this.split(s.n, helpers.length + 1);
    // Each helper is handed a copy of its own, in a buffer one of them handed back.
    const bytes = notesBytes(s.n);
    this.spare = this.spare.filter((b) => b.byteLength === bytes);
    helpers.forEach((w, k) => {
      const notes = chargeNotes(s, this.spare.pop());
      w.postMessage({ tick, part: k + 1, notes, from: places[k + 1], to: places[k + 2] }, [notes.buffer]);
    });
    this.asked = helpers.length;
    plant(s);
    const planted = this.now();
    repel(s, places[1]);
    this.overheads[0] = planted - began;
    this.measure(0, places[1], this.now() - planted);
    return new Promise((done) => (this.waiting = { tick, answers: [], places, sim: s, done }));
  }

  private split(n: number, parts: number): number[] {
    const speeds = this.speeds;
    if (speeds.length !== parts || !speeds.every((v) => v > 0)) {
      this.speeds = [];
      return splitPlaces(0, n, parts);
    }
    // All parts end at time t, each after its overhead o: Σ (t − o) × speed = n.
    const o = (k: number) => this.overheads[k] ?? 0;
    const t = (n + speeds.reduce((a, v, k) => a + o(k) * v, 0)) / speeds.reduce((a, b) => a + b, 0);
    const places = [0];
    let at = 0;
    for (let k = 0; k < parts - 1; k++) {
      at += Math.max(0, t - o(k)) * speeds[k];
      places.push(Math.min(n, Math.round(at)));
    }
    places.push(n);
    return places;
  }

  private measure(part: number, notes: number, ms: number | undefined): void {
    if (!(ms! > 0) || !notes) return;
    const speed = notes / ms!;
    const old = this.speeds[part];
    this.speeds[part] = old === undefined ? speed : old + FRESH * (speed - old);
  }

  private answered(a: HelperAnswer): void {
    if (a.spare) this.spare.push(a.spare);
    const w = this.waiting;
    if (!w || a.tick !== w.tick) return;
    w.answers.push(a);
    if (w.answers.length === this.asked) this.finish(w, w.answers);
  }

  private finish(w: Waiting, answers: HelperAnswer[]): void {
    this.waiting = null;
    const began = this.now();
    for (const a of answers) {
      this.measure(a.part, a.to - a.from, a.ms);
      if (a.built !== undefined) this.overheads[a.part] = a.built;
    }
    takeCharge(w.sim, w.places[1], answers);
    this.overheads[0] += this.now() - began;
    w.done();
  }

  private fail(): void {
    this.failed = true;
    this.workers.forEach((w) => w.terminate());
    if (this.waiting) this.finish(this.waiting, []);
  }

  // A slice of whole ticks with their charge on the helpers: ticks while the layout is not
  // finished and the next tick, costing what nextTickCost guesses, still ends within `budget` ms
  // of the slice's start (a first tick always runs). Tells whether the layout finished.
  async slice(s: Simulation, now: () => number, budget = 30): Promise<boolean> {
    const began = now();
    for (let before = began; !finished(s); ) {
      cool(s);
      await this.charge(s);
      end(s);
      const after = now();
      this.tickBefore = this.tickCost;
      this.tickCost = after - before;
      if (after - began + nextTickCost(this.tickCost, this.tickBefore) > budget) break;
      before = after;
    }
    if (!finished(s)) return false;
    // At rest the helpers' trees and the buffers for them are held for nothing.
    this.spare = [];
    for (const w of this.ready) w.postMessage(REST);
    return true;
  }
}

// The next tick's cost guessed from the last two: what the last cost, or, while ticks grow dearer
// (as the notes spread at a layout's start, the charge's walk lengthens), that grown as much again.
export function nextTickCost(last: number, before: number): number {
  return before > 0 && last > before ? (last * last) / before : last;
}
