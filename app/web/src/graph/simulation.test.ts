import { describe, expect, it } from "vitest";
import { createSimulation, finished, lcg, slice, tick, type LayoutRequest } from "./simulation";
import { communities, compactGroups } from "./communities";

function request(n: number, edges: number[], extra: Partial<LayoutRequest> = {}, dims: 2 | 3 = 2): LayoutRequest {
  const positions = new Float32Array(n * dims);
  for (let i = 0; i < n; i++) {
    positions[dims * i] = 10 * Math.cos(i * 2.4) * Math.sqrt(i + 1);
    positions[dims * i + 1] = 10 * Math.sin(i * 2.4) * Math.sqrt(i + 1);
    if (dims === 3) positions[dims * i + 2] = 10 * Math.cos(i * 1.3) * Math.sqrt(i + 1);
  }
  return { run: 1, dims, positions, pinned: new Uint8Array(n), edges: Uint32Array.from(edges), sizes: new Float32Array(n).fill(1.6), alpha: 1, ...extra };
}

function runOut(req: LayoutRequest) {
  const sim = createSimulation(req);
  while (!finished(sim)) tick(sim);
  return sim;
}

describe("layout simulation", () => {
  it("cools in 300 ticks when free and 112 when mostly pinned, where only the free note moves", () => {
    expect(runOut(request(8, [0, 1, 1, 2])).ticks).toBe(300);
    const pinned = new Uint8Array(8).fill(1);
    pinned[3] = 0;
    const req = request(8, [0, 1, 1, 2, 2, 3], { pinned });
    const start = Float32Array.from(req.positions);
    const sim = runOut(req);
    expect(sim.ticks).toBe(112);
    for (let i = 0; i < 8; i++) {
      const moved = sim.x[i] !== start[2 * i] || sim.y[i] !== start[2 * i + 1];
      expect([i, moved]).toEqual([i, i === 3]);
    }
  });

  it("parts two notes on one spot through the jitter, never by dividing by zero", () => {
    const req = request(2, []);
    req.positions.set([5, 5, 5, 5]);
    const sim = runOut(req);
    expect([...sim.x, ...sim.y].every(Number.isFinite)).toBe(true);
    expect(Math.hypot(sim.x[0] - sim.x[1], sim.y[0] - sim.y[1])).toBeGreaterThan(1);
  });

  it("lays out the same input the same way, linked notes nearer than unlinked ones", () => {
    const edges = [0, 1, 1, 2, 2, 0, 3, 4, 4, 5, 5, 3];
    const a = runOut(request(6, edges));
    const b = runOut(request(6, edges));
    expect([...a.x]).toEqual([...b.x]);
    const d = (i: number, j: number) => Math.hypot(a.x[i] - a.x[j], a.y[i] - a.y[j]);
    expect(d(0, 1)).toBeLessThan(d(0, 4));
    expect(d(3, 4)).toBeLessThan(d(1, 5));
  });

  // With theta 0 no cell is approximated, so the tree (a quadtree flat, an octree in space) must
  // sum exactly what the pairs give; with the real theta far cells stand for their notes, within
  // the approximation's error. A wrong chain, child, aggregate centre or strength shows as a
  // different velocity. Four crowds of 17 notes, one more than a leaf holds, each in a tiny
  // spot, split cells down many levels, so the tree outgrows the cells it was made with while it
  // is built.
  it.each([
    { dims: 2, theta2: 0, within: 1e-9, crowds: false },
    { dims: 2, theta2: 0.95 * 0.95, within: 0.15, crowds: false },
    { dims: 3, theta2: 0, within: 1e-9, crowds: false },
    { dims: 3, theta2: 0.95 * 0.95, within: 0.15, crowds: false },
    { dims: 2, theta2: 0, within: 1e-9, crowds: true },
    { dims: 3, theta2: 0, within: 1e-9, crowds: true },
  ] as const)("matches the pairwise force ($dims-D, theta² $theta2, crowds $crowds)", ({ dims, theta2, within, crowds }) => {
    const n = crowds ? 68 : 40;
    const req = request(n, [], {}, dims);
    if (crowds) for (let i = 0; i < n; i++) for (let k = 0; k < dims; k++) req.positions[dims * i + k] = [0.25, 0.5, -0.25, -0.5][i % 4] + 1e-6 * (i >> 2) * (k + 1);
    const sim = createSimulation(req);
    sim.theta2 = theta2;
    const before = [Array.from(sim.x), Array.from(sim.y), Array.from(sim.z)];
    tick(sim);
    if (crowds) expect(sim.tree.cap).toBeGreaterThan(64);
    const after = [sim.x, sim.y, sim.z];
    const strength = dims === 3 ? -20 : -26;
    const alpha = 1 + (0 - 1) * 0.0228;
    const c = Math.min(0.035, 2.5 / Math.sqrt(n + 1) / 10) * alpha;
    for (let i = 0; i < n; i++) {
      const want = [0, 0, 0];
      for (let j = 0; j < n; j++) {
        if (j === i) continue;
        const d = before.map((axis) => axis[j] - axis[i]);
        let l = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (l >= 420 * 420) continue;
        if (l < 1) l = Math.sqrt(l);
        for (let k = 0; k < 3; k++) want[k] += (d[k] * strength * alpha) / l;
      }
      // The velocity the tick gave, less the centering pull.
      const got = before.map((axis, k) => (after[k][i] - axis[i]) / 0.58 + (k < dims ? axis[i] * c : 0));
      expect(Math.hypot(...got.map((g, k) => g - want[k]))).toBeLessThan(within * Math.hypot(...want) + 1e-9);
      if (dims === 2) expect(after[2][i]).toBe(0);
    }
  });

  it("lays a graph out in space on all three axes, repeatably", () => {
    const edges = [0, 1, 1, 2, 2, 0, 3, 4, 4, 5, 5, 3, 2, 3];
    const a = runOut(request(6, edges, {}, 3));
    const b = runOut(request(6, edges, {}, 3));
    expect([...a.z]).toEqual([...b.z]);
    expect(Math.max(...a.z) - Math.min(...a.z)).toBeGreaterThan(5);
    // The spring's rest length holds in space as it does flat.
    const d = (i: number, j: number) => Math.hypot(a.x[i] - a.x[j], a.y[i] - a.y[j], a.z[i] - a.z[j]);
    expect(d(0, 1)).toBeLessThan(d(0, 4));
  });

  it("draws the linear congruential sequence from seed 1", () => {
    const r = lcg();
    expect([r(), r()].map((v) => Math.round(v * 2 ** 32))).toEqual([1015568748, 1586005467]);
  });
});

const tagTable = (perNote: number[][]) => {
  const start = new Uint32Array(perNote.length + 1);
  perNote.forEach((t, i) => (start[i + 1] = start[i] + t.length));
  return { start, ids: Uint32Array.from(perNote.flat()) };
};

describe("groups", () => {
  it.each([
    { groups: [0, 0, 0, 1, 1, -1], want: [0, 0, 0, -1, -1, -1] },
    { groups: [5, 2, 5, 2, 5, 2], want: [0, 1, 0, 1, 0, 1] },
    { groups: [-1, -1, -1], want: [-1, -1, -1] },
  ])("compacts $groups", ({ groups, want }) => {
    expect([...compactGroups(Int32Array.from(groups))]).toEqual(want);
  });

  it("finds two linked cliques as two communities", () => {
    const edges: number[] = [];
    for (const base of [0, 4]) for (let i = 0; i < 4; i++) for (let j = i + 1; j < 4; j++) edges.push(base + i, base + j);
    edges.push(3, 4);
    const g = communities(8, Uint32Array.from(edges), tagTable(Array(8).fill([])), new Int32Array(8).fill(-1));
    expect([...g]).toEqual([0, 0, 0, 0, 1, 1, 1, 1]);
  });

  it.each([
    // No links and no tags: the fall-back groups with at least 3 members.
    { name: "unlinked", n: 5, edges: [], tags: [[], [], [], [], []], fallback: [0, 0, 0, 1, 1], want: [0, 0, 0, -1, -1] },
    // A tag carried by one note alone pulls nothing together.
    { name: "lonely tag", n: 4, edges: [], tags: [[0], [], [], []], fallback: [-1, -1, -1, -1], want: [-1, -1, -1, -1] },
    // A tag shared by three notes makes them a community.
    { name: "shared tag", n: 4, edges: [], tags: [[0], [0], [0], []], fallback: [-1, -1, -1, -1], want: [0, 0, 0, -1] },
    // A tag on more than max(8, n/3) notes has no influence.
    { name: "common tag", n: 9, edges: [], tags: Array(9).fill([0]), fallback: Array(9).fill(-1), want: Array(9).fill(-1) },
    // A community of 2 falls back to the notes' own groups.
    { name: "pair", n: 5, edges: [0, 1], tags: [[], [], [], [], []], fallback: [3, 3, 3, -1, -1], want: [0, 0, 0, -1, -1] },
  ])("$name", ({ n, edges, tags, fallback, want }) => {
    expect([...communities(n, Uint32Array.from(edges), tagTable(tags), Int32Array.from(fallback))]).toEqual(want);
  });
});

describe("slices", () => {
  // The clock stands still within a tick and moves by the tick's cost with each one.
  it.each([
    { cost: 12, ticks: 2 },
    { cost: 10, ticks: 3 },
    { cost: 45, ticks: 1 },
  ])("keeps a slice of 30 ms within its budget with ticks of $cost ms", ({ cost, ticks }) => {
    const sim = createSimulation(request(20, [0, 1, 1, 2]));
    expect(slice(sim, () => sim.ticks * cost)).toBe(false);
    expect(sim.ticks).toBe(ticks);
  });

  // A tick's start (its tree) costs 9 ms, the rest of it 2: the step after a cheap one may be dear.
  it("stops a slice before a dear step when the last one was cheap", () => {
    const sim = createSimulation(request(20, [0, 1, 1, 2]));
    const looks: number[] = [];
    let clock = 0;
    slice(sim, () => (looks.push((clock += sim.charged === 0 ? 9 : 2)), clock));
    expect(looks.at(-1)! - looks[0]).toBeLessThanOrEqual(30);
    expect(sim.ticks).toBe(2);
  });

  // Each look at the clock finds it 9 ms on: a slice takes three steps, and a tick of 600 notes
  // (its start, three runs of charge and its end) ends in the slice after the one it began in.
  it("spreads a tick over slices when it costs more than one, ending where ticks in one go do", () => {
    const n = 600;
    const edges = Array.from({ length: n }, (_, i) => [i, (i * 7 + 1) % n]).flat();
    const whole = runOut(request(n, edges));
    const spread = createSimulation(request(n, edges));
    let clock = 0;
    let slices = 1;
    while (!slice(spread, () => (clock += 9))) slices++;
    expect(spread.ticks).toBe(300);
    expect(slices).toBe(500);
    expect([...spread.x, ...spread.y]).toEqual([...whole.x, ...whole.y]);
  });
});
