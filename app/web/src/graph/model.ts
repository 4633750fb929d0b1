// The memory graph's intake, pure: note sizes from their degree, resting colours, the links kept
// (each unordered pair once, no loops), the placement of notes without a position, and the
// hash every repeatable choice of the graph draws from.
import type { GraphNode } from "../bridge/facade";
import { isEnded } from "../lib/fuzzy";

// 32-bit FNV-1a of the text's UTF-16 code units over 2³²: 0 ≤ h < 1.
export function h(text: string): number {
  let x = 2166136261;
  for (let i = 0; i < text.length; i++) x = Math.imul(x ^ text.charCodeAt(i), 16777619) >>> 0;
  return x / 4294967296;
}

export const noteSize = (d: number) => 1.6 + 0.85 * Math.sqrt(Math.min(d, 9)) + 1.2 * Math.log(Math.max(d, 9) / 9);

export const isHistorical = (n: Pick<GraphNode, "status">) => isEnded(n.status);

const FOLDER_GREY: Record<string, string> = { memory: "#8c919a", decisions: "#8f9890", facts: "#9b958c", user: "#bdbdbd", assets: "#858585" };

export type Rgb = [number, number, number];

export function hexRgb(hex: string): Rgb {
  const v = parseInt(hex.slice(1), 16);
  return [((v >> 16) & 255) / 255, ((v >> 8) & 255) / 255, (v & 255) / 255];
}

// A note's colour at rest: its style colour at 72 %, else neutral grey mixed 60/40 with its
// folder's grey; historical notes at 35 %.
export function restingColour(node: Pick<GraphNode, "folder" | "status">, tint: Rgb | null): Rgb {
  let c: Rgb;
  if (tint) c = [tint[0] * 0.72, tint[1] * 0.72, tint[2] * 0.72];
  else {
    const n = hexRgb("#707070");
    const f = hexRgb(FOLDER_GREY[node.folder] ?? "#707070");
    c = [n[0] * 0.6 + f[0] * 0.4, n[1] * 0.6 + f[1] * 0.4, n[2] * 0.6 + f[2] * 0.4];
  }
  if (isHistorical(node)) c = [c[0] * 0.35, c[1] * 0.35, c[2] * 0.35];
  return c;
}

// Links of notes by index: both ends known and different, each unordered pair once, in order.
export function keptLinks(index: Map<string, number>, edges: { source: string; target: string }[]): number[] {
  const seen = new Set<number>();
  const out: number[] = [];
  for (const e of edges) {
    const a = index.get(e.source);
    const b = index.get(e.target);
    if (a === undefined || b === undefined || a === b) continue;
    const key = Math.min(a, b) * 1000003 + Math.max(a, b);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(a, b);
  }
  return out;
}

// Places every note without a position: from the placed notes outward along links, then the
// highest-degree unplaced note on a spiral around the origin, and so on. `pos` holds `dims`
// values per note; `placed[i]` tells whether note i has its position there already. In space
// each placement also takes a height: a fraction z of its distance (from the note's own hash)
// goes up the third axis and the rest, scaled by √(1 − z²), along the plane.
export function place(ids: string[], degree: number[], links: number[], pos: Float32Array, placed: Uint8Array, dims: 2 | 3 = 2): void {
  const n = ids.length;
  // A graph opened again over its saved layout has every note placed: its links and order are
  // not needed then (at 10,000 notes their building took 10 to 25 ms of the intake).
  if (placed.subarray(0, n).every((p) => p)) return;
  const adj: number[][] = Array.from({ length: n }, () => []);
  for (let k = 0; k < links.length; k += 2) {
    adj[links[k]].push(links[k + 1]);
    adj[links[k + 1]].push(links[k]);
  }
  const put = (i: number, ox: number, oy: number, oz: number, d: number, a: number) => {
    const z = dims === 3 ? 2 * h(ids[i] + "z") - 1 : 0;
    const flat = d * Math.sqrt(1 - z * z);
    pos[dims * i] = ox + flat * Math.cos(a);
    pos[dims * i + 1] = oy + flat * Math.sin(a);
    if (dims === 3) pos[dims * i + 2] = oz + z * d;
    placed[i] = 1;
  };
  const queue: number[] = [];
  let count = 0;
  for (let i = 0; i < n; i++) if (placed[i]) queue.push(i), count++;
  let v = count ? 4 * Math.sqrt(count) : 0;
  const byDegree = Array.from({ length: n }, (_, i) => i).sort((a, b) => degree[b] - degree[a] || a - b);
  let next = 0;
  for (;;) {
    for (let q = 0; q < queue.length; q++) {
      const i = queue[q];
      for (const j of adj[i]) {
        if (placed[j]) continue;
        put(j, pos[dims * i], pos[dims * i + 1], dims === 3 ? pos[dims * i + 2] : 0, 7 + 10 * h(ids[j] + "d"), 2 * Math.PI * h(ids[j]));
        queue.push(j);
      }
    }
    queue.length = 0;
    while (next < n && placed[byDegree[next]]) next++;
    if (next >= n) return;
    const i = byDegree[next];
    const spread = dims === 3 ? 16 * 2 * Math.cbrt(v + 0.5) : 16 * Math.sqrt(v + 0.5);
    put(i, 0, 0, 0, spread * (0.85 + 0.3 * h(ids[i] + "r")), 2.39996 * v + 0.8 * h(ids[i]));
    v += 1;
    queue.push(i);
  }
}

// The median of a sample of link lengths, which it sorts (a typed array sorts by value, several
// times faster than an array with a comparison); 30 when there is none.
export function median(values: Float64Array): number {
  if (!values.length) return 30;
  values.sort();
  return values[values.length >> 1];
}
