// The groups that pull notes together in the memory graph's layout: fixed groups compacted, or
// in the automatic mode communities found from the links and the notes' shared tags by
// modularity local moving and aggregation, levels repeated until nothing merges. Pure and
// deterministic: vertices are visited in index order and ties keep the earlier community.
import type { TagTable } from "./simulation";

// Groups with at least 3 members numbered 0, 1, … by first appearance; every other note -1.
export function compactGroups(groups: Int32Array): Int32Array {
  const count = new Map<number, number>();
  for (const g of groups) if (g !== -1) count.set(g, (count.get(g) ?? 0) + 1);
  const renumber = new Map<number, number>();
  const out = new Int32Array(groups.length);
  groups.forEach((g, i) => {
    if (g === -1 || (count.get(g) ?? 0) < 3) {
      out[i] = -1;
      return;
    }
    if (!renumber.has(g)) renumber.set(g, renumber.size);
    out[i] = renumber.get(g)!;
  });
  return out;
}

// A weighted undirected graph in compressed rows; a self-loop appears once in its own row.
type Weighted = { n: number; start: Uint32Array; nb: Uint32Array; w: Float64Array; degree: Float64Array; m2: number };

// Weighted edges as they are gathered, in three parallel lists (a list of [a, b, w] triples made
// an array per edge, and collecting them cost as much as finding the communities).
type Edges = { a: number[]; b: number[]; w: number[] };

function addEdge(list: Edges, a: number, b: number, w: number): void {
  list.a.push(a);
  list.b.push(b);
  list.w.push(w);
}

function weighted(n: number, list: Edges): Weighted {
  const m = list.a.length;
  const count = new Uint32Array(n + 1);
  for (let e = 0; e < m; e++) {
    count[list.a[e]]++;
    if (list.a[e] !== list.b[e]) count[list.b[e]]++;
  }
  const start = new Uint32Array(n + 1);
  for (let i = 0; i < n; i++) start[i + 1] = start[i] + count[i];
  const fill = start.slice(0, n);
  const nb = new Uint32Array(start[n]);
  const w = new Float64Array(start[n]);
  const degree = new Float64Array(n);
  for (let e = 0; e < m; e++) {
    const a = list.a[e];
    const b = list.b[e];
    const x = list.w[e];
    nb[fill[a]] = b;
    w[fill[a]++] = x;
    degree[a] += x;
    if (a !== b) {
      nb[fill[b]] = a;
      w[fill[b]++] = x;
      degree[b] += x;
    }
  }
  let m2 = 0;
  for (const d of degree) m2 += d;
  return { n, start, nb, w, degree, m2 };
}

// One level of local moving: each vertex's community label.
export function localMoving(g: Weighted): Int32Array {
  const comm = new Int32Array(g.n);
  for (let i = 0; i < g.n; i++) comm[i] = i;
  if (g.m2 === 0) return comm;
  const tot = Float64Array.from(g.degree);
  const weightTo = new Float64Array(g.n);
  const seen: number[] = [];
  for (let pass = 0; pass < 12; pass++) {
    let moved = 0;
    for (let v = 0; v < g.n; v++) {
      const s = g.degree[v];
      if (s === 0) continue;
      const c = comm[v];
      seen.length = 0;
      for (let k = g.start[v]; k < g.start[v + 1]; k++) {
        const u = g.nb[k];
        if (u === v) continue;
        const a = comm[u];
        if (weightTo[a] === 0 && !seen.includes(a)) seen.push(a);
        weightTo[a] += g.w[k];
      }
      tot[c] -= s;
      let best = c;
      let bestGain = weightTo[c] - (tot[c] * s) / g.m2;
      for (const a of seen) {
        const gain = weightTo[a] - (tot[a] * s) / g.m2;
        if (gain > bestGain + 1e-12) {
          best = a;
          bestGain = gain;
        }
      }
      tot[best] += s;
      if (best !== c) moved++;
      comm[v] = best;
      for (const a of seen) weightTo[a] = 0;
      weightTo[c] = 0;
    }
    if (!moved) break;
  }
  return comm;
}

// The groups of the automatic mode: communities of notes and their tags, falling back to each
// note's own group where a community has fewer than 3 notes, then compacted.
export function communities(n: number, edges: Uint32Array, tags: TagTable, fallback: Int32Array): Int32Array {
  let T = 0;
  for (const t of tags.ids) T = Math.max(T, t + 1);
  const perTag = new Uint32Array(T);
  for (let i = 0; i < n; i++) for (let k = tags.start[i]; k < tags.start[i + 1]; k++) perTag[tags.ids[k]]++;
  const limit = Math.max(8, n / 3);
  const tagWeight = Array.from(perTag, (c) => (c < 2 || c > limit ? 0 : Math.min(1, 1.5 / Math.sqrt(c))));
  const list: Edges = { a: [], b: [], w: [] };
  for (let k = 0; k + 1 < edges.length; k += 2) addEdge(list, edges[k], edges[k + 1], 1);
  for (let i = 0; i < n; i++)
    for (let k = tags.start[i]; k < tags.start[i + 1]; k++) {
      const w = tagWeight[tags.ids[k]];
      if (w) addEdge(list, i, n + tags.ids[k], w);
    }
  let g = weighted(n + T, list);
  const member = new Int32Array(n + T);
  for (let i = 0; i < member.length; i++) member[i] = i;
  for (let level = 0; level < 8; level++) {
    const label = localMoving(g);
    // Communities numbered by first appearance among the vertices (labels are vertex numbers).
    const renumber = new Int32Array(g.n).fill(-1);
    let k = 0;
    for (const l of label) if (renumber[l] < 0) renumber[l] = k++;
    for (let i = 0; i < member.length; i++) member[i] = renumber[label[member[i]]];
    if (k === g.n) break;
    // One vertex per community; edges taken once, from their lower end, pairs listed in the
    // order they first appear.
    const at = new Map<number, number>();
    const next: Edges = { a: [], b: [], w: [] };
    for (let v = 0; v < g.n; v++)
      for (let e = g.start[v]; e < g.start[v + 1]; e++) {
        const u = g.nb[e];
        if (u < v) continue;
        const a = renumber[label[v]];
        const b = renumber[label[u]];
        const add = u === v ? g.w[e] : a === b ? 2 * g.w[e] : g.w[e];
        const lo = Math.min(a, b);
        const hi = Math.max(a, b);
        const key = lo * k + hi;
        const found = at.get(key);
        if (found === undefined) {
          at.set(key, next.a.length);
          addEdge(next, lo, hi, add);
        } else next.w[found] += add;
      }
    g = weighted(k, next);
  }
  const notesIn = new Map<number, number>();
  for (let i = 0; i < n; i++) notesIn.set(member[i], (notesIn.get(member[i]) ?? 0) + 1);
  let M = 0;
  for (let i = 0; i < n; i++) M = Math.max(M, member[i] + 1);
  const out = new Int32Array(n);
  for (let i = 0; i < n; i++) {
    if ((notesIn.get(member[i]) ?? 0) >= 3) out[i] = member[i];
    else out[i] = fallback[i] !== -1 ? M + fallback[i] : -1;
  }
  return compactGroups(out);
}
