// The developer panel's stress graph: synthetic notes that grow in clusters and link to each
// other and to the cortex's own notes, merged into the graph every view draws; and a simulated
// answer's trace over the merged graph. Pure, with the random source passed in.
import type { Graph, GraphEdge, GraphNode, TraceStep } from "../bridge/facade";

export type Random = () => number;

const ADJECTIVES = ["quiet", "amber", "brisk", "silver", "hollow", "lucid", "mossy", "north", "paper", "rapid", "steady", "tidal", "velvet", "woven", "young", "zinc"];
const NOUNS = ["harbor", "ledger", "atlas", "beacon", "cellar", "delta", "ember", "field", "garden", "harvest", "island", "journal", "kernel", "lantern", "meadow", "orbit"];
const TAGS = ["project/atlas", "project/orion", "research", "ops", "idea", "person", "reading"];
const FOLDERS: [GraphNode["folder"], number][] = [
  ["memory", 0.35],
  ["user", 0.33],
  ["facts", 0.2],
  ["decisions", 0.12],
];

export type Synthetic = { nodes: GraphNode[]; edges: GraphEdge[]; next: number; cluster: number[] };
export const emptySynthetic = (next = 1): Synthetic => ({ nodes: [], edges: [], next, cluster: [] });

const pick = <T,>(list: readonly T[], random: Random): T => list[Math.floor(random() * list.length)];

function folderOf(random: Random): GraphNode["folder"] {
  let r = random();
  for (const [folder, weight] of FOLDERS) {
    if (r < weight) return folder;
    r -= weight;
  }
  return FOLDERS[FOLDERS.length - 1][0];
}

function note(n: number, random: Random): GraphNode {
  const adjective = pick(ADJECTIVES, random);
  const tags: string[] = [];
  if (random() < 0.6) tags.push(pick(TAGS, random));
  if (random() < 0.15) tags.push(pick(TAGS, random));
  return {
    id: `dev:${n}`,
    path: `dev/${n}.md`,
    title: `${adjective[0].toUpperCase()}${adjective.slice(1)} ${pick(NOUNS, random)} ${n}`,
    folder: folderOf(random),
    status: null,
    degree: 0,
    tags: [...new Set(tags)],
  };
}

// Adds `count` synthetic notes with about `linksEach` links each; with `toCortex` some links go
// to the cortex's own notes. Returns a new synthetic graph (the old one is left as it was).
export function addSynthetic(s: Synthetic, cortex: Graph, count: number, linksEach: number, toCortex: boolean, random: Random): Synthetic {
  const nodes = s.nodes.map((n) => ({ ...n }));
  const edges = [...s.edges];
  const at = new Map(nodes.map((n, i) => [n.id, i]));
  const pairs = new Set(edges.map((e) => `${e.source}\u0000${e.target}`));
  let cluster = [...s.cluster];
  let next = s.next;
  for (let k = 0; k < count; k++) {
    if (!cluster.length || random() < 0.06) cluster = [];
    const made = note(next++, random);
    const links = random() < 0.04 ? 0 : Math.floor(linksEach) + (random() < linksEach - Math.floor(linksEach) ? 1 : 0);
    for (let l = 0; l < links; l++) {
      let target: string | undefined;
      if (cluster.length && (l === 0 || random() < 0.75)) {
        // The best of four random members by their links so far: clusters grow hubs.
        let best = -1;
        for (let t = 0; t < 4; t++) {
          const c = pick(cluster, random);
          if (best < 0 || nodes[c].degree > nodes[best].degree) best = c;
        }
        target = nodes[best].id;
      } else if (toCortex && cortex.nodes.length && random() < 0.9) target = pick(cortex.nodes, random).id;
      else if (nodes.length) target = pick(nodes, random).id;
      if (target === undefined || target === made.id) continue;
      const key = `${made.id}\u0000${target}`;
      if (pairs.has(key)) continue;
      pairs.add(key);
      edges.push({ source: made.id, target });
      made.degree++;
      const t = at.get(target);
      if (t !== undefined) nodes[t].degree++;
    }
    at.set(made.id, nodes.length);
    cluster.push(nodes.length);
    nodes.push(made);
  }
  return { nodes, edges, next, cluster };
}

// Removes `count` random synthetic notes with their links and starts a new cluster.
export function removeSynthetic(s: Synthetic, count: number, random: Random): Synthetic {
  const ids = s.nodes.map((n) => n.id);
  for (let i = ids.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [ids[i], ids[j]] = [ids[j], ids[i]];
  }
  const gone = new Set(ids.slice(0, Math.min(count, ids.length)));
  const edges = s.edges.filter((e) => !gone.has(e.source) && !gone.has(e.target));
  const degree = new Map<string, number>();
  for (const e of edges) degree.set(e.source, (degree.get(e.source) ?? 0) + 1).set(e.target, (degree.get(e.target) ?? 0) + 1);
  const nodes = s.nodes.filter((n) => !gone.has(n.id)).map((n) => ({ ...n, degree: degree.get(n.id) ?? 0 }));
  return { nodes, edges, next: s.next, cluster: [] };
}

// Brings the synthetic notes to `target`: adds the difference or removes the surplus.
export function setSyntheticCount(s: Synthetic, cortex: Graph, target: number, linksEach: number, toCortex: boolean, random: Random): Synthetic {
  const n = s.nodes.length;
  if (target > n) return addSynthetic(s, cortex, target - n, linksEach, toCortex, random);
  if (target < n) return removeSynthetic(s, n - target, random);
  return s;
}

// The cortex's graph with the synthetic notes in it: a node's degree grows by the synthetic links
// that touch it, and a synthetic link shows when both its ends are there.
export function mergeSynthetic(cortex: Graph, s: Synthetic): Graph {
  if (!s.nodes.length) return cortex;
  const extra = new Map<string, number>();
  const present = new Set([...cortex.nodes.map((n) => n.id), ...s.nodes.map((n) => n.id)]);
  const edges = s.edges.filter((e) => present.has(e.source) && present.has(e.target));
  for (const e of edges) extra.set(e.source, (extra.get(e.source) ?? 0) + 1).set(e.target, (extra.get(e.target) ?? 0) + 1);
  return {
    nodes: [...cortex.nodes.map((n) => (extra.has(n.id) ? { ...n, degree: n.degree + extra.get(n.id)! } : n)), ...s.nodes.map((n) => ({ ...n, degree: extra.get(n.id) ?? 0 }))],
    edges: [...cortex.edges, ...edges],
  };
}

// A batch of an arriving stream: how many notes the next batch adds, 0 once `upTo` were added.
export const nextBatch = (added: number, batch: number, upTo: number): number => Math.max(0, Math.min(batch, upTo - added));

// An answer's trace over the graph, as an answer would light it: from one of the busiest linked
// notes outwards, breadth first, to at most three unvisited neighbours of each note until `size`
// steps exist; a later step is passed through (strength 0) one time in five, else lit at 0.3 to
// 0.9; and two notes unconnected to the rest lit at 0.35.
export function simulatedTrace(g: Graph, size: number, random: Random): TraceStep[] {
  const around = new Map<string, string[]>();
  const link = (a: string, b: string) => {
    const list = around.get(a);
    if (list) list.push(b);
    else around.set(a, [b]);
  };
  for (const e of g.edges) {
    if (e.source === e.target) continue;
    link(e.source, e.target);
    link(e.target, e.source);
  }
  const linked = g.nodes.filter((n) => around.has(n.id)).sort((a, b) => b.degree - a.degree);
  if (!linked.length) return [];
  const top = linked.slice(0, Math.max(10, Math.ceil(linked.length / 10)));
  const start = pick(top, random).id;
  const steps: TraceStep[] = [{ from: null, to: start, strength: 1, via: false }];
  const seen = new Set([start]);
  const queue = [start];
  while (queue.length && steps.length < size) {
    const at = queue.shift()!;
    const fresh = (around.get(at) ?? []).filter((id) => !seen.has(id));
    for (let i = fresh.length - 1; i > 0; i--) {
      const j = Math.floor(random() * (i + 1));
      [fresh[i], fresh[j]] = [fresh[j], fresh[i]];
    }
    for (const id of fresh.slice(0, 3)) {
      if (steps.length >= size) break;
      seen.add(id);
      queue.push(id);
      const via = random() < 0.2;
      steps.push({ from: at, to: id, strength: via ? 0 : 0.3 + 0.6 * random(), via });
    }
  }
  const rest = g.nodes.filter((n) => !seen.has(n.id));
  for (let k = 0; k < 2 && rest.length; k++) {
    const i = Math.floor(random() * rest.length);
    steps.push({ from: null, to: rest[i].id, strength: 0.35, via: false });
    rest.splice(i, 1);
  }
  return steps;
}
