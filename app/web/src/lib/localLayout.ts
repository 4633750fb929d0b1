// The small force layout of a note's neighbourhood: the note held at the origin, the others
// pushed apart from each other, pulled together along their links and gently towards the note.
// It starts from a fixed spiral and uses no randomness, so the same neighbourhood always lands
// the same way; it cools down over a bounded number of ticks, so it always ends. Pure.

export type Point = { x: number; y: number };

export type LocalLayout = {
  x: Float64Array;
  y: Float64Array;
  vx: Float64Array;
  vy: Float64Array;
  centre: number;
  links: [number, number][];
  degree: Int32Array;
  alpha: number;
  ticks: number;
};

const LINK_LENGTH = 36;
const REPEL = 60;
const GRAVITY = 0.03;
const VELOCITY_KEEP = 0.6;
const ALPHA_MIN = 0.001;
export const MAX_TICKS = 300;
const COOLING = 1 - Math.pow(ALPHA_MIN, 1 / MAX_TICKS);
const GOLDEN = Math.PI * (3 - Math.sqrt(5));

// `count` nodes, the links between them by index (loops and repeats count once), the node at
// `centre` is the note itself.
export function startLayout(count: number, links: [number, number][], centre: number): LocalLayout {
  const seen = new Set<string>();
  const kept: [number, number][] = [];
  const degree = new Int32Array(count);
  for (const [a, b] of links) {
    const key = a < b ? `${a} ${b}` : `${b} ${a}`;
    if (a === b || seen.has(key) || a < 0 || b < 0 || a >= count || b >= count) continue;
    seen.add(key);
    kept.push([a, b]);
    degree[a]++;
    degree[b]++;
  }
  const x = new Float64Array(count);
  const y = new Float64Array(count);
  let k = 0;
  for (let i = 0; i < count; i++) {
    if (i === centre) continue;
    const r = 14 * Math.sqrt(k + 0.5);
    x[i] = r * Math.cos(k * GOLDEN);
    y[i] = r * Math.sin(k * GOLDEN);
    k++;
  }
  return { x, y, vx: new Float64Array(count), vy: new Float64Array(count), centre, links: kept, degree, alpha: 1, ticks: 0 };
}

export const settled = (l: LocalLayout) => l.alpha < ALPHA_MIN || l.ticks >= MAX_TICKS;

// Runs up to `n` ticks; tells whether the layout has come to rest.
export function tick(l: LocalLayout, n = 1): boolean {
  const { x, y, vx, vy, degree } = l;
  const count = x.length;
  for (let t = 0; t < n && !settled(l); t++) {
    const alpha = l.alpha;
    for (let i = 0; i < count; i++) {
      for (let j = i + 1; j < count; j++) {
        let dx = x[j] - x[i];
        let dy = y[j] - y[i];
        // Two nodes on one spot part along a direction that depends only on their indices.
        if (dx === 0 && dy === 0) {
          dx = Math.cos(i + j) * 1e-3;
          dy = Math.sin(i + j) * 1e-3;
        }
        const d2 = Math.max(dx * dx + dy * dy, 1);
        const f = (REPEL * alpha) / d2;
        vx[i] -= dx * f;
        vy[i] -= dy * f;
        vx[j] += dx * f;
        vy[j] += dy * f;
      }
    }
    for (const [a, b] of l.links) {
      const dx = x[b] + vx[b] - x[a] - vx[a];
      const dy = y[b] + vy[b] - y[a] - vy[a];
      const d = Math.max(Math.hypot(dx, dy), 1e-6);
      const pull = ((d - LINK_LENGTH) / d) * alpha * (1 / Math.min(degree[a], degree[b]));
      // The busier end moves less.
      const toB = degree[a] / (degree[a] + degree[b]);
      vx[b] -= dx * pull * toB;
      vy[b] -= dy * pull * toB;
      vx[a] += dx * pull * (1 - toB);
      vy[a] += dy * pull * (1 - toB);
    }
    for (let i = 0; i < count; i++) {
      vx[i] = (vx[i] - x[i] * GRAVITY * alpha) * VELOCITY_KEEP;
      vy[i] = (vy[i] - y[i] * GRAVITY * alpha) * VELOCITY_KEEP;
      x[i] += vx[i];
      y[i] += vy[i];
    }
    x[l.centre] = y[l.centre] = vx[l.centre] = vy[l.centre] = 0;
    l.alpha += (0 - l.alpha) * COOLING;
    l.ticks++;
  }
  return settled(l);
}

// The layout placed in a box of `width` by `height` with the note in its middle: one scale for
// both axes, as large as lets every node keep `margin` from the edges (never enlarging beyond
// twice the layout's own size, so that two or three nodes do not spread across the box).
export function frame(l: LocalLayout, width: number, height: number, margin: number): Point[] {
  const cx = l.x[l.centre] ?? 0;
  const cy = l.y[l.centre] ?? 0;
  let scale = 2;
  for (let i = 0; i < l.x.length; i++) {
    const dx = Math.abs(l.x[i] - cx);
    const dy = Math.abs(l.y[i] - cy);
    if (dx > 0) scale = Math.min(scale, (width / 2 - margin) / dx);
    if (dy > 0) scale = Math.min(scale, (height / 2 - margin) / dy);
  }
  return Array.from(l.x, (x, i) => ({ x: width / 2 + (x - cx) * scale, y: height / 2 + (l.y[i] - cy) * scale }));
}
