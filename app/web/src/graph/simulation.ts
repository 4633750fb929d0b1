// The memory graph's force layout, as the layout worker runs it: one simulation per request,
// ticked in slices by the worker, flat or in space. Notes repel each other through a Barnes-Hut
// tree kept in flat arrays (a quadtree flat, an octree in space; arrays reused between ticks,
// nothing allocated per tick), links pull like springs, every note drifts gently toward the
// origin, and notes of one group pull toward their group's centroid.
// The random source is a fixed linear congruential generator, so one input always gives one
// layout. Pure: no clock and no worker here.
import { communities, compactGroups } from "./communities";

export type TagTable = { start: Uint32Array; ids: Uint32Array };

export type LayoutRequest = {
  run: number;
  dims: 2 | 3;
  positions: Float32Array;
  pinned: Uint8Array;
  edges: Uint32Array;
  sizes: Float32Array;
  groups?: Int32Array;
  tags?: TagTable;
  alpha: number;
  groupPull?: number;
  across?: number;
};

export type LayoutUpdate = { run: number; positions: Float32Array; done: boolean };

export const ALPHA_MIN = 0.001;
const VELOCITY_KEEP = 0.58;
const DISTANCE_MAX2 = 420 * 420;
const DISTANCE_MIN2 = 1;
// A square farther than this from a note holds nothing within the maximum distance (the margin
// covers the rounding of centres).
const BEYOND2 = 421 * 421;

// s ← (1664525 s + 1013904223) mod 2³², from s = 1, yielding s / 2³².
export function lcg(): () => number {
  let s = 1;
  return () => {
    s = (Math.imul(1664525, s) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

export type Simulation = {
  n: number;
  dims: 2 | 3;
  x: Float64Array;
  y: Float64Array;
  z: Float64Array; // all 0 in a flat layout
  vx: Float64Array;
  vy: Float64Array;
  vz: Float64Array;
  fixed: Uint8Array;
  fx: Float64Array;
  fy: Float64Array;
  fz: Float64Array;
  src: Uint32Array;
  dst: Uint32Array;
  rest: Float64Array;
  strength: Float64Array;
  bias: Float64Array;
  centering: number;
  groups: Int32Array | null;
  groupCount: number;
  // Per group, 4 values: the sums of its notes' x, y and z and their count (one array for all ticks).
  centroids: Float64Array;
  groupPull: number;
  alpha: number;
  decay: number;
  ticks: number;
  // The next note (in the tree's visiting order) the charge of the tick under way reaches, or −1
  // between ticks: a slice may end part-way through a tick's charge and the next one go on.
  charged: number;
  stepCosts: Float64Array; // ms: the last step of each kind (a tick's start, charge, end)
  random: () => number;
  tree: Tree;
  walk: Walk; // the tree as the charge reads it, refreshed each tick
  kick: Float64Array; // one note's velocity while its charge is summed
  // Opening rule of the charge tree (theta²); a cell nearer than its side / theta is opened.
  theta2: number;
  // Strength of each note's repulsion: −26 flat, −20 in space.
  charge: number;
};

export function createSimulation(req: LayoutRequest): Simulation {
  const dims = req.dims;
  const n = req.sizes.length;
  const x = new Float64Array(n);
  const y = new Float64Array(n);
  const z = new Float64Array(n);
  const fx = new Float64Array(n);
  const fy = new Float64Array(n);
  const fz = new Float64Array(n);
  const fixed = new Uint8Array(n);
  let free = 0;
  for (let i = 0; i < n; i++) {
    x[i] = req.positions[i * dims];
    y[i] = req.positions[i * dims + 1];
    if (dims === 3) z[i] = req.positions[i * dims + 2];
    if (req.pinned[i]) {
      fixed[i] = 1;
      fx[i] = x[i];
      fy[i] = y[i];
      fz[i] = z[i];
    } else free++;
  }
  let groups: Int32Array | null = null;
  if (req.tags && req.groups) groups = communities(n, req.edges, req.tags, req.groups);
  else if (req.groups) groups = compactGroups(req.groups);
  let groupCount = 0;
  if (groups) for (const g of groups) groupCount = Math.max(groupCount, g + 1);
  if (groupCount === 0) groups = null;

  const m = req.edges.length >> 1;
  const src = new Uint32Array(m);
  const dst = new Uint32Array(m);
  const rest = new Float64Array(m);
  const strength = new Float64Array(m);
  const count = new Uint32Array(n);
  const across = req.across ?? 0.25;
  for (let k = 0; k < m; k++) {
    const a = req.edges[2 * k];
    const b = req.edges[2 * k + 1];
    src[k] = a;
    dst[k] = b;
    count[a]++;
    count[b]++;
    rest[k] = 16 + 1.5 * Math.max(0, req.sizes[a] + req.sizes[b] - 6);
    const ga = groups ? groups[a] : -1;
    const gb = groups ? groups[b] : -1;
    strength[k] = ga !== -1 && gb !== -1 && ga !== gb ? across : 0.7;
  }
  const bias = new Float64Array(m);
  for (let k = 0; k < m; k++) bias[k] = count[src[k]] / (count[src[k]] + count[dst[k]]);
  const tree = newTree(n, dims);
  return {
    n, dims, x, y, z, vx: new Float64Array(n), vy: new Float64Array(n), vz: new Float64Array(n), fixed, fx, fy, fz,
    src, dst, rest, strength, bias,
    centering: Math.min(0.035, 2.5 / Math.sqrt(n + 1) / 10),
    groups, groupCount, centroids: new Float64Array(4 * groupCount), groupPull: req.groupPull ?? 0.07,
    alpha: req.alpha,
    decay: free < 0.2 * n ? 0.06 : 0.0228,
    ticks: 0,
    charged: -1,
    stepCosts: new Float64Array(3),
    random: lcg(),
    tree,
    walk: { body: tree.body, leaf: tree.leaf, stop: tree.stop, skip: tree.skip, px: tree.px, py: tree.py, pz: tree.pz, cells: 0, three: dims === 3, alpha: req.alpha, charge: dims === 3 ? -20 : -26 },
    kick: new Float64Array(3),
    theta2: 0.95 * 0.95,
    charge: dims === 3 ? -20 : -26,
  };
}

export const finished = (s: Simulation) => s.alpha <= ALPHA_MIN;

export function tick(s: Simulation): void {
  begin(s);
  repel(s, s.n);
  end(s);
}

// A tick in three parts, which a slice may spread over several slices: the cooling and the charge
// tree, the charge on each note in turn, and the other forces and the move. Nothing moves before
// the last part, so a tick spread so ends exactly where a tick in one go would.
export function begin(s: Simulation): void {
  cool(s);
  plant(s);
}

// A tick's start in two steps, for a layout whose helpers build the tick's tree beside this
// thread: the tick's alpha, then the tree.
export function cool(s: Simulation): void {
  s.alpha += (0 - s.alpha) * s.decay;
}

export function plant(s: Simulation): void {
  buildTree(s.tree, s.x, s.y, s.z, s.theta2, s.charge);
  s.charged = 0;
}

export function end(s: Simulation): void {
  const alpha = s.alpha;
  s.charged = -1;
  links(s, alpha);
  center(s, alpha);
  if (s.groups) groupPull(s, alpha);
  move(s);
  s.ticks++;
}

// Each force's loop over the notes is a function of its own: the optimiser compiles a long loop
// in a function called once a tick while it runs, and code past such a loop, never yet run when
// the loop was compiled, sent the whole of a tick's end back to the interpreter every tick.
function center(s: Simulation, alpha: number): void {
  const { n, x, y, z, vx, vy, vz } = s;
  const three = s.dims === 3;
  const c = s.centering * alpha;
  for (let i = 0; i < n; i++) {
    vx[i] += -x[i] * c;
    vy[i] += -y[i] * c;
    if (three) vz[i] += -z[i] * c;
  }
}

function move(s: Simulation): void {
  const { n, x, y, z, vx, vy, vz, fixed, fx, fy, fz } = s;
  const three = s.dims === 3;
  for (let i = 0; i < n; i++) {
    if (fixed[i]) {
      x[i] = fx[i];
      y[i] = fy[i];
      z[i] = fz[i];
      vx[i] = vy[i] = vz[i] = 0;
    } else {
      x[i] += vx[i] *= VELOCITY_KEEP;
      y[i] += vy[i] *= VELOCITY_KEEP;
      if (three) z[i] += vz[i] *= VELOCITY_KEEP;
    }
  }
}

const JITTER = 1e-6;
const jiggle = (random: () => number) => (random() - 0.5) * JITTER;

function links(s: Simulation, alpha: number): void {
  const { src, dst, x, y, z, vx, vy, vz, rest, strength, bias, random } = s;
  const three = s.dims === 3;
  for (let k = 0; k < src.length; k++) {
    const a = src[k];
    const b = dst[k];
    const dx = x[b] + vx[b] - x[a] - vx[a] || jiggle(random);
    const dy = y[b] + vy[b] - y[a] - vy[a] || jiggle(random);
    const dz = three ? z[b] + vz[b] - z[a] - vz[a] || jiggle(random) : 0;
    let l = Math.sqrt(dx * dx + dy * dy + dz * dz);
    l = ((l - rest[k]) / l) * alpha * strength[k];
    const bx = dx * l;
    const by = dy * l;
    const w = bias[k];
    vx[b] -= bx * w;
    vy[b] -= by * w;
    vx[a] += bx * (1 - w);
    vy[a] += by * (1 - w);
    if (three) {
      const bz = dz * l;
      vz[b] -= bz * w;
      vz[a] += bz * (1 - w);
    }
  }
}

function groupPull(s: Simulation, alpha: number): void {
  const { n, x, y, z, vx, vy, vz, fixed } = s;
  const groups = s.groups!;
  const three = s.dims === 3;
  const sums = s.centroids;
  sums.fill(0);
  for (let i = 0; i < n; i++) {
    const g = groups[i];
    if (g < 0) continue;
    sums[4 * g] += x[i];
    sums[4 * g + 1] += y[i];
    sums[4 * g + 2] += z[i];
    sums[4 * g + 3]++;
  }
  const pull = s.groupPull * alpha;
  for (let i = 0; i < n; i++) {
    const g = groups[i];
    if (g < 0 || fixed[i]) continue;
    const cnt = sums[4 * g + 3];
    vx[i] += (sums[4 * g] / cnt - x[i]) * pull;
    vy[i] += (sums[4 * g + 1] / cnt - y[i]) * pull;
    if (three) vz[i] += (sums[4 * g + 2] / cnt - z[i]) * pull;
  }
}

// The charge tree, a quadtree in a flat layout and an octree in space (the same code: a flat
// layout's notes all lie in the plane z = 0, so only the first four children of a cell are ever
// made and the third axis adds nothing). Every cell lives in parallel arrays indexed by cell
// number in creation order, then is copied in visiting order (depth first, children in order)
// into the arrays the force walks: there each cell's subtree follows it, and `skip` names the
// cell after the subtree, so the walk runs forward through memory without a stack and a cell
// taken as one body skips its subtree.
// A leaf holds up to BUCKET notes and splits only when one more arrives: near it, a note sums
// them pair by pair from positions copied in visiting order (contiguous, so the loop streams
// through memory), which costs far less than opening the handful of tiny cells they would make.
// So a leaf is the largest cell holding at most BUCKET notes, and a tree of 10,000 notes has a
// few thousand cells where one per note would make five times as many: small enough to stay in
// a core's own cache while it is built, as the page's drawing beside it sweeps the shared one.
// Notes on one spot (or in a cell too small to halve) share a leaf however many they are.
const BUCKET = 16;

export type Tree = {
  dims: 2 | 3;
  fan: number; // children per cell: 4 or 8
  cap: number;
  cells: number; // cells made
  walked: number; // cells in visiting order
  child: Int32Array; // fan per cell, -1 none
  first: Int32Array; // leaf's first note (its others chained by `next`), -1 for an inner cell
  x0: Float64Array;
  y0: Float64Array;
  z0: Float64Array;
  side: Float64Array;
  cx: Float64Array;
  cy: Float64Array;
  cz: Float64Array;
  value: Float64Array;
  count: Int32Array; // notes in the subtree
  span: Int32Array; // cells of the subtree in visiting order, the cell included
  // In visiting order, BODY values per cell: centre x, y, z, strength, the opening distance²
  // (side² / theta²), then the cell's box: x0, y0, z0, x1, y1, z1.
  body: Float64Array;
  leaf: Int32Array; // a leaf's first place in `order`, -1 for an inner cell
  stop: Int32Array; // a leaf's place after its last note in `order`
  skip: Int32Array;
  next: Int32Array; // per note: the next note chained in the same leaf, -1 after the last
  order: Int32Array; // notes in visiting order
  px: Float64Array; // their positions, in that order
  py: Float64Array;
  pz: Float64Array;
  stack: Int32Array;
};

export const BODY = 11;

export function newTree(n: number, dims: 2 | 3): Tree {
  const cap = Math.max(64, n >> 1);
  const fan = 1 << dims;
  return {
    dims, fan, cap, cells: 0, walked: 0,
    child: new Int32Array(cap * fan), first: new Int32Array(cap), x0: new Float64Array(cap), y0: new Float64Array(cap),
    z0: new Float64Array(cap), side: new Float64Array(cap), cx: new Float64Array(cap), cy: new Float64Array(cap),
    cz: new Float64Array(cap), value: new Float64Array(cap), count: new Int32Array(cap), span: new Int32Array(cap),
    body: new Float64Array(cap * BODY), leaf: new Int32Array(cap), stop: new Int32Array(cap), skip: new Int32Array(cap),
    next: new Int32Array(n), order: Int32Array.from({ length: n }, (_, i) => i), px: new Float64Array(n), py: new Float64Array(n), pz: new Float64Array(n),
    stack: new Int32Array(cap),
  };
}

function grow(t: Tree, needed: number): void {
  const cap = Math.max(needed, 2 * t.cap, 64);
  const more = <A extends Float64Array | Int32Array>(a: A, per = 1): A => {
    const b = new (a.constructor as { new (n: number): A })(cap * per);
    b.set(a);
    return b;
  };
  const had = t.child.length;
  t.child = more(t.child, t.fan);
  t.child.fill(-1, had);
  t.first = more(t.first);
  t.x0 = more(t.x0);
  t.y0 = more(t.y0);
  t.z0 = more(t.z0);
  t.side = more(t.side);
  t.cx = more(t.cx);
  t.cy = more(t.cy);
  t.cz = more(t.cz);
  t.value = more(t.value);
  t.count = more(t.count);
  t.span = more(t.span);
  t.body = more(t.body, BODY);
  t.leaf = more(t.leaf);
  t.stop = more(t.stop);
  t.skip = more(t.skip);
  t.stack = more(t.stack);
  t.cap = cap;
}

// A new cell of the tree being built, holding `note` (the arrays grow when full). A function of
// its own rather than a closure in the build: each build made a new closure, and code optimised
// for calling one was thrown away on calling the next.
function addCell(t: Tree, x0: number, y0: number, z0: number, side: number, note: number): number {
  if (t.cells === t.cap) grow(t, t.cells + 1);
  const c = t.cells++;
  t.first[c] = note;
  t.count[c] = 1;
  t.x0[c] = x0;
  t.y0[c] = y0;
  t.z0[c] = z0;
  t.side[c] = side;
  return c;
}

// Builds the tree of the notes at x, y, z (as many as the tree was made for) with the given
// strength each, inserting them in the tree's visiting order of the last build: two trees given
// the same positions and the same order are built alike to the bit.
export function buildTree(t: Tree, x: Float64Array, y: Float64Array, z: Float64Array, theta2: number, strength: number): void {
  t.cells = t.walked = 0;
  if (t.next.length === 0) return;
  // Each stage is a function of its own, its loop most of it. In one function, the code after
  // a loop was first optimised while that loop ran, before it had ever run itself, and was
  // thrown away on reaching it: the first builds in a fresh thread (a layout helper's) ran
  // mostly unoptimised, several times slower.
  addRoot(t, x, y, z);
  insertNotes(t, x, y, z);
  sumCells(t, x, y, z, strength);
  t.walked = visitCells(t, x, y, z, theta2);
}

// The root cell: the smallest power-of-two cube from whole coordinates that holds every note.
function addRoot(t: Tree, x: Float64Array, y: Float64Array, z: Float64Array): void {
  const n = t.next.length;
  const three = t.dims === 3;
  let minX = Infinity, minY = Infinity, minZ = Infinity, maxX = -Infinity, maxY = -Infinity, maxZ = -Infinity;
  for (let i = 0; i < n; i++) {
    if (x[i] < minX) minX = x[i];
    if (x[i] > maxX) maxX = x[i];
    if (y[i] < minY) minY = y[i];
    if (y[i] > maxY) maxY = y[i];
    if (three && z[i] < minZ) minZ = z[i];
    if (three && z[i] > maxZ) maxZ = z[i];
  }
  if (!three) minZ = maxZ = 0;
  const ox = Math.floor(minX);
  const oy = Math.floor(minY);
  const oz = Math.floor(minZ);
  let side = 1;
  while (!(ox + side > maxX && oy + side > maxY && oz + side > maxZ)) side *= 2;
  addCell(t, ox, oy, oz, side, t.order[0]);
}

// Puts every note but the root's first into the tree.
function insertNotes(t: Tree, x: Float64Array, y: Float64Array, z: Float64Array): void {
  const n = t.next.length;
  const tiny = t.side[0] * 1e-12;
  const fan = t.fan;
  const next = t.next;
  next.fill(-1);
  // Every cell starts with no children: one fill of the whole array costs far less than a loop
  // over each new cell's.
  t.child.fill(-1);
  // The cell arrays as locals (read afresh when they grow): the insertion reads them at every
  // level of every note.
  let { child, first, count, x0, y0, z0, side: sides } = t;
  // Notes go in in the last tick's visiting order: one note's path down the tree is mostly the
  // last one's, still in the cache.
  const order = t.order;
  // The child of a point: bit 0 for the upper half in x, bit 1 in y, bit 2 in z.
  for (let k = 1; k < n; k++) {
    const i = order[k];
    const xi = x[i];
    const yi = y[i];
    const zi = z[i];
    let c = 0;
    for (;;) {
      const held = first[c];
      const half = sides[c] / 2;
      const mx = x0[c] + half;
      const my = y0[c] + half;
      const mz = z0[c] + half;
      if (held >= 0) {
        if (count[c] < BUCKET || sides[c] < tiny || sameSpot(next, held, x, y, z, xi, yi, zi)) {
          next[i] = next[held];
          next[held] = i;
          count[c]++;
          break;
        }
        // The full leaf splits: its notes move down into its children, in chain order, and the
        // note goes on from this cell, now an inner one.
        first[c] = -1;
        for (let j = held; j >= 0; ) {
          const after = next[j];
          const q = (x[j] >= mx ? 1 : 0) | (y[j] >= my ? 2 : 0) | (z[j] >= mz ? 4 : 0);
          const ch = child[c * fan + q];
          if (ch < 0) {
            next[j] = -1;
            // Made before the parent's link is written: making a cell may grow the arrays, and a
            // link written into the array it replaced was lost with its subtree.
            const made = addCell(t, q & 1 ? mx : x0[c], q & 2 ? my : y0[c], q & 4 ? mz : z0[c], half, j);
            if (t.child !== child) ({ child, first, count, x0, y0, z0, side: sides } = t);
            child[c * fan + q] = made;
          } else {
            const f = first[ch];
            next[j] = next[f];
            next[f] = j;
            count[ch]++;
          }
          j = after;
        }
      }
      const q = (xi >= mx ? 1 : 0) | (yi >= my ? 2 : 0) | (zi >= mz ? 4 : 0);
      const ch = child[c * fan + q];
      if (ch < 0) {
        const made = addCell(t, q & 1 ? mx : x0[c], q & 2 ? my : y0[c], q & 4 ? mz : z0[c], half, i);
        if (t.child !== child) ({ child, first, count, x0, y0, z0, side: sides } = t);
        child[c * fan + q] = made;
        break;
      }
      c = ch;
    }
  }
}

// Whether every note of the leaf chained from `f` lies exactly at (xi, yi, zi): such notes no
// split could ever part.
function sameSpot(next: Int32Array, f: number, x: Float64Array, y: Float64Array, z: Float64Array, xi: number, yi: number, zi: number): boolean {
  for (let j = f; j >= 0; j = next[j]) if (x[j] !== xi || y[j] !== yi || z[j] !== zi) return false;
  return true;
}

// Each cell's charge, centre of charge, notes and cells below it.
function sumCells(t: Tree, x: Float64Array, y: Float64Array, z: Float64Array, strength: number): void {
  const three = t.dims === 3;
  const { fan, next, child, first, value, cx, cy, cz, count, span } = t;
  // Children are created after their parents: aggregate in reverse creation order.
  for (let c = t.cells - 1; c >= 0; c--) {
    const f = first[c];
    if (f >= 0) {
      // Every note of a leaf has the same strength: its centre is the notes' mean.
      let k = 0, sx = 0, sy = 0, sz = 0;
      for (let j = f; j >= 0; j = next[j]) {
        k++;
        sx += x[j];
        sy += y[j];
        sz += z[j];
      }
      value[c] = strength * k;
      cx[c] = sx / k;
      cy[c] = sy / k;
      cz[c] = three ? sz / k : 0;
      count[c] = k;
      span[c] = 1;
      continue;
    }
    let v = 0, w = 0, sx = 0, sy = 0, sz = 0, cells = 1, notes = 0;
    for (let q = 0; q < fan; q++) {
      const ch = child[c * fan + q];
      if (ch < 0) continue;
      cells += span[ch];
      notes += count[ch];
      const a = Math.abs(value[ch]);
      v += value[ch];
      if (a) {
        w += a;
        sx += a * cx[ch];
        sy += a * cy[ch];
        if (three) sz += a * cz[ch];
      }
    }
    value[c] = v;
    cx[c] = w ? sx / w : 0;
    cy[c] = w ? sy / w : 0;
    cz[c] = three && w ? sz / w : 0;
    count[c] = notes;
    span[c] = cells;
  }
}

// The cells in visiting order (depth first, children in order) with what the charge reads of
// each, and the notes in that order: a leaf lists its notes. Gives the number of cells visited.
function visitCells(t: Tree, x: Float64Array, y: Float64Array, z: Float64Array, theta2: number): number {
  const { fan, next, child, first, x0, y0, z0, side: sides, value, cx, cy, cz, span, order } = t;
  const { body, leaf, stop, skip, px, py, pz, stack } = t;
  let top = 0;
  let k = 0;
  let at = 0;
  stack[top++] = 0;
  while (top) {
    const c = stack[--top];
    const b = BODY * at;
    const sd = sides[c];
    body[b] = cx[c];
    body[b + 1] = cy[c];
    body[b + 2] = cz[c];
    body[b + 3] = value[c];
    body[b + 4] = (sd * sd) / theta2;
    body[b + 5] = x0[c];
    body[b + 6] = y0[c];
    body[b + 7] = z0[c];
    body[b + 8] = x0[c] + sd;
    body[b + 9] = y0[c] + sd;
    body[b + 10] = z0[c] + sd;
    skip[at] = at + span[c];
    const f = first[c];
    if (f < 0) {
      leaf[at++] = -1;
      for (let q = fan - 1; q >= 0; q--) if (child[c * fan + q] >= 0) stack[top++] = child[c * fan + q];
      continue;
    }
    leaf[at] = k;
    for (let j = f; j >= 0; j = next[j]) {
      order[k] = j;
      px[k] = x[j];
      py[k] = y[j];
      pz[k++] = z[j];
    }
    stop[at++] = k;
  }
  return at;
}

// How far a point lies outside a box along one axis (0 inside).
const outside = (p: number, lo: number, hi: number) => (p < lo ? lo - p : p > hi ? p - hi : 0);

// The many-body force: the force law, jitter and opening rule of the standard force layout, on
// the tree above; in space the distances take the third axis in. On the notes from the next one
// the tick's charge reaches up to `to` (in visiting order).
export function repel(s: Simulation, to: number): void {
  const t = s.tree;
  const { vx, vy, vz, fixed, random, kick } = s;
  const order = t.order;
  const walk = walkOf(s);
  const from = s.charged;
  s.charged = to;
  for (let o = from; o < to; o++) {
    const i = order[o];
    if (fixed[i]) continue;
    kick[0] = vx[i];
    kick[1] = vy[i];
    kick[2] = vz[i];
    chargeOn(walk, o, kick, 0, random);
    vx[i] = kick[0];
    vy[i] = kick[1];
    if (walk.three) vz[i] = kick[2];
  }
}

// What the charge on one note reads: the tree's cells and notes in visiting order, and the tick's
// settings. A helper thread gets the same from a copy of the arrays.
export type Walk = Pick<Tree, "body" | "leaf" | "stop" | "skip" | "px" | "py" | "pz"> & {
  cells: number;
  three: boolean;
  alpha: number;
  charge: number;
};

const walkOf = (s: Simulation): Walk => {
  const t = s.tree;
  const w = s.walk;
  w.body = t.body;
  w.leaf = t.leaf;
  w.stop = t.stop;
  w.skip = t.skip;
  w.px = t.px;
  w.py = t.py;
  w.pz = t.pz;
  w.cells = t.walked;
  w.alpha = s.alpha;
  w.charge = s.charge;
  return w;
};

// Adds the charge on the note at place `o` of the visiting order to the velocity held in
// v[at], v[at + 1], v[at + 2]. Each note's sum depends only on the tree and the random source, so
// notes may be charged in any grouping and give the same bits, as long as the jitter values are
// drawn in visiting order. The jitter is written out where it is drawn rather than called: the
// result of a call that is not inlined, merged into the distances, made the optimised walk keep
// every distance it took as a number on the heap (megabytes a tick, and a collection every few
// milliseconds) once a jitter had been drawn.
export function chargeOn(w: Walk, o: number, v: Float64Array, at: number, random: () => number): void {
  const { body, leaf, stop, skip, px, py, pz, cells, three, alpha } = w;
  const pair = w.charge * alpha;
  const xi = px[o];
  const yi = py[o];
  const zi = pz[o];
  let vxi = v[at];
  let vyi = v[at + 1];
  let vzi = v[at + 2];
  let c = 0;
  while (c < cells) {
    const b = BODY * c;
    const value = body[b + 3];
    if (!value) {
      c = skip[c];
      continue;
    }
    let dx = body[b] - xi;
    let dy = body[b + 1] - yi;
    let dz = three ? body[b + 2] - zi : 0;
    let l = dx * dx + dy * dy + dz * dz;
    if (body[b + 4] < l) {
      // Far enough: the whole cell acts as one body.
      if (l < DISTANCE_MAX2) {
        if (dx === 0) (dx = (random() - 0.5) * JITTER), (l += dx * dx);
        if (dy === 0) (dy = (random() - 0.5) * JITTER), (l += dy * dy);
        if (three && dz === 0) (dz = (random() - 0.5) * JITTER), (l += dz * dz);
        if (l < DISTANCE_MIN2) l = Math.sqrt(DISTANCE_MIN2 * l);
        const w = (value * alpha) / l;
        vxi += dx * w;
        vyi += dy * w;
        vzi += dz * w;
      }
      c = skip[c];
      continue;
    }
    const first = leaf[c];
    if (first < 0) {
      // An inner cell opens (its first child is the next cell) unless all of its box lies
      // beyond the reach, where none of its cells would add anything.
      const ex = outside(xi, body[b + 5], body[b + 8]);
      const ey = outside(yi, body[b + 6], body[b + 9]);
      const ez = three ? outside(zi, body[b + 7], body[b + 10]) : 0;
      c = ex * ex + ey * ey + ez * ez > BEYOND2 ? skip[c] : c + 1;
      continue;
    }
    const last = stop[c++];
    for (let q = first; q < last; q++) {
      if (q === o) continue;
      dx = px[q] - xi;
      dy = py[q] - yi;
      dz = three ? pz[q] - zi : 0;
      l = dx * dx + dy * dy + dz * dz;
      if (l >= DISTANCE_MAX2) continue;
      if (dx === 0) (dx = (random() - 0.5) * JITTER), (l += dx * dx);
      if (dy === 0) (dy = (random() - 0.5) * JITTER), (l += dy * dy);
      if (three && dz === 0) (dz = (random() - 0.5) * JITTER), (l += dz * dz);
      if (l < DISTANCE_MIN2) l = Math.sqrt(DISTANCE_MIN2 * l);
      const w = pair / l;
      vxi += dx * w;
      vyi += dy * w;
      vzi += dz * w;
    }
  }
  v[at] = vxi;
  v[at + 1] = vyi;
  v[at + 2] = vzi;
}

// Notes charged between two looks at the clock.
const CHARGE_STEP = 256;

// Works on the layout while it is not finished and the next step, costing what the last step of
// its kind did, still ends within `budget` ms of the slice's start (a first step always runs);
// tells whether it finished. A step is a tick's start (the tree), the charge on its next
// CHARGE_STEP notes, or its end (the other forces and the move): a tick that costs more than the
// budget ends in a later slice. The kinds differ in cost (the tree costs several runs of charge),
// so judged by the last step alone a slice would overrun before each tree.
export function slice(s: Simulation, now: () => number, budget = 30): boolean {
  const began = now();
  const costs = s.stepCosts;
  const next = () => (s.charged < 0 ? 0 : s.charged === s.n ? 2 : 1);
  for (let before = began; s.charged >= 0 || !finished(s); ) {
    const kind = next();
    if (kind === 0) begin(s);
    else if (kind === 1) repel(s, Math.min(s.n, s.charged + CHARGE_STEP));
    else end(s);
    const after = now();
    costs[kind] = after - before;
    if (after - began + costs[next()] > budget) break;
    before = after;
  }
  return s.charged < 0 && finished(s);
}

// The positions in the request's layout: dims values per note.
export function positionsOf(s: Simulation): Float32Array {
  const dims = s.dims;
  const out = new Float32Array(s.n * dims);
  for (let i = 0; i < s.n; i++) {
    out[i * dims] = s.x[i];
    out[i * dims + 1] = s.y[i];
    if (dims === 3) out[i * dims + 2] = s.z[i];
  }
  return out;
}
