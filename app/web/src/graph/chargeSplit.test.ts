import { describe, expect, it, vi } from "vitest";
import { ChargeHelpers, type HelperAnswer } from "./chargeHelpers";
import { chargeNotes, practiceShare, REST, ShareCharger, splitPlaces, takeCharge, type ChargeAnswer, type ChargeShare } from "./chargeSplit";
import { cool, createSimulation, end, finished, plant, tick, type LayoutRequest, type Simulation } from "./simulation";

// A scattered graph with a ring of links; `stacked` puts every other note on its neighbour's
// spot, so that the first tick's charge needs jitter values all along the visiting order.
function request(n: number, dims: 2 | 3, stacked: boolean): LayoutRequest {
  const positions = new Float32Array(n * dims);
  for (let i = 0; i < n; i++) {
    const at = stacked ? i & ~1 : i;
    for (let k = 0; k < dims; k++) positions[dims * i + k] = 10 * Math.cos(at * (2.4 + k)) * Math.sqrt(at + 1);
  }
  const pinned = new Uint8Array(n);
  pinned[5] = 1;
  const edges = Uint32Array.from(Array.from({ length: n }, (_, i) => [i, (i * 7 + 1) % n]).flat());
  return { run: 1, dims, positions, pinned, edges, sizes: new Float32Array(n).fill(1.6), alpha: 1 };
}

const state = (s: Simulation) => [...s.x, ...s.y, ...s.z, ...s.vx, ...s.vy, ...s.vz];

// One tick with its charge cut into `parts` shares, each charged by a helper of its own from a
// copy of the notes (its tree built there); the helpers live from tick to tick.
function splitTick(s: Simulation, parts: number, helpers: ShareCharger[]): ChargeAnswer[] {
  cool(s);
  const notes = chargeNotes(s);
  plant(s);
  const places = splitPlaces(0, s.n, parts);
  const answers = places.slice(1).map((to, k) => helpers[k].charge(structuredClone({ tick: 1, part: k, notes, from: places[k], to })));
  takeCharge(s, 0, answers);
  end(s);
  return answers;
}

describe("the charge split over helpers", () => {
  it.each([
    { dims: 2, parts: 2, stacked: false },
    { dims: 2, parts: 7, stacked: false },
    { dims: 3, parts: 3, stacked: false },
    { dims: 3, parts: 7, stacked: false },
    { dims: 2, parts: 5, stacked: true },
    { dims: 3, parts: 5, stacked: true },
  ] as const)("gives the bits of one part ($dims-D, $parts parts, stacked notes $stacked)", ({ dims, parts, stacked }) => {
    const whole = createSimulation(request(700, dims, stacked));
    const split = createSimulation(request(700, dims, stacked));
    const helpers = Array.from({ length: parts }, () => new ShareCharger());
    for (let t = 0; t < 40; t++) {
      tick(whole);
      const answers = splitTick(split, parts, helpers);
      // Stacked notes make every share of the first tick draw jitter: all but the first are
      // charged again in visiting order.
      if (t === 0) expect(answers.filter((a) => a.jittered).length).toBe(stacked ? parts : 0);
      expect(state(split)).toEqual(state(whole));
    }
  });
});

describe("a helper's practice", () => {
  // The charge of a share stops at its first jitter: a share that draws none is charged whole,
  // and one with notes on one spot practises the jitter.
  it.each([
    { three: false, spots: false },
    { three: true, spots: false },
    { three: false, spots: true },
    { three: true, spots: true },
  ])("draws jitter only with notes on one spot (in space $three, spots $spots)", ({ three, spots }) => {
    expect(new ShareCharger().charge(practiceShare(500, three, spots)).jittered).toBe(spots);
  });
});

// Stand-in helpers on this thread: each answers its share later, the last made first, saying it
// took longer the later it was made; one may fail as it gets its first real share.
class FakeHelper {
  static all: FakeHelper[] = [];
  static sizes = new Set<number>();
  static rested = 0;
  private charger = new ShareCharger();
  onmessage: ((e: MessageEvent<ChargeAnswer>) => void) | null = null;
  onerror: (() => void) | null = null;
  ended = false;
  constructor(private fails: boolean) {
    FakeHelper.all.push(this);
  }
  postMessage(share: ChargeShare | typeof REST) {
    if (share === REST) {
      if (!this.ended) FakeHelper.rested++;
      return;
    }
    const copy = structuredClone(share);
    const made = FakeHelper.all.indexOf(this);
    if (share.tick) FakeHelper.sizes.add(share.to - share.from);
    setTimeout(() => {
      if (this.ended) return;
      if (this.fails && copy.tick) this.onerror?.();
      else this.onmessage?.({ data: { ...this.charger.charge(copy), built: made, ms: ((made + 1) * (copy.to - copy.from)) / 100 } } as MessageEvent<HelperAnswer>);
    }, FakeHelper.all.length - made);
  }
  terminate() {
    this.ended = true;
  }
}

describe("charge helpers", () => {
  // A whole layout in slices on the helpers, split unevenly by the helpers' speeds, ends where
  // one thread's ticks end; a helper that fails hands its share and every later charge back to
  // the layout's thread. A slice of a newer run while one waits abandons the older, whose
  // answers change nothing.
  it.each([{ fails: false }, { fails: true }])("lays out the bits of one thread (a helper fails: $fails)", async ({ fails }) => {
    FakeHelper.all = [];
    FakeHelper.sizes.clear();
    FakeHelper.rested = 0;
    const req = () => request(600, 2, true);
    const whole = createSimulation(req());
    while (!finished(whole)) tick(whole);
    let made = 0;
    let tock = 0;
    const helpers = new ChargeHelpers(() => new FakeHelper(fails && made++ === 1) as unknown as Worker, 3, () => (tock += 0.5));
    // The helpers are ready once they answered their practice: here each charges its practice
    // shares on this thread, which under load takes seconds (vi.waitFor gives up after one).
    await vi.waitFor(() => expect(helpers.active).toBe(true), { timeout: 60_000 });
    const replaced = createSimulation(req());
    void helpers.slice(replaced, () => 0);
    const split = createSimulation(req());
    let clock = 0;
    while (!(await helpers.slice(split, () => (clock += 12)))) {}
    expect([split.ticks, helpers.usable]).toEqual([300, !fails]);
    expect(state(split)).toEqual(state(whole));
    expect(replaced.ticks).toBe(0);
    if (!fails) expect(FakeHelper.sizes.size).toBeGreaterThan(10);
    // At rest every helper is told to let its tree go.
    expect(FakeHelper.rested).toBe(fails ? 0 : 3);
  });

  // The clock stands still within a tick and moves by its cost with each: costs that grow by
  // 40% a tick from 5 ms up to 20. A slice that guessed the next tick from the last alone would
  // run one that ends past its budget; no slice of more than one tick does.
  it("keeps slices within their budget while ticks grow dearer", async () => {
    FakeHelper.all = [];
    const helpers = new ChargeHelpers(() => new FakeHelper(false) as unknown as Worker, 2, () => 0);
    await vi.waitFor(() => expect(helpers.active).toBe(true), { timeout: 60_000 });
    const sim = createSimulation(request(600, 2, true));
    const ends = [0];
    for (let k = 0; k < 300; k++) ends.push(ends[k] + Math.min(20, 5 * 1.4 ** k));
    const over: number[] = [];
    for (let done = false; !done; ) {
      const [from, began] = [sim.ticks, ends[sim.ticks]];
      done = await helpers.slice(sim, () => ends[sim.ticks], 28);
      if (sim.ticks - from > 1 && ends[sim.ticks] - began > 28) over.push(ends[sim.ticks] - began);
    }
    expect(over).toEqual([]);
  });
});
