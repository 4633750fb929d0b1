// The cortex summed up for the cards over the graph: counts, the most linked notes, the notes
// without links and clusters of linked notes found by label propagation. Pure.
import type { Graph, GraphNode } from "../bridge/facade";

export const notesOf = (g: Graph) => g.nodes.filter((n) => n.folder !== "assets");

export type Counts = { notes: number; files: number; byFolder: Record<string, number>; links: number };

export function counts(g: Graph): Counts {
  const byFolder: Record<string, number> = {};
  let files = 0;
  const noteIds = new Set<string>();
  for (const n of g.nodes) {
    if (n.folder === "assets") files++;
    else {
      noteIds.add(n.id);
      byFolder[n.folder] = (byFolder[n.folder] ?? 0) + 1;
    }
  }
  const links = g.edges.filter((e) => noteIds.has(e.source) && noteIds.has(e.target)).length;
  return { notes: noteIds.size, files, byFolder, links };
}

const collator = new Intl.Collator();

export function mostLinked(g: Graph, max = 6): GraphNode[] {
  return notesOf(g)
    .filter((n) => n.degree > 0)
    .sort((a, b) => b.degree - a.degree || collator.compare(a.title, b.title))
    .slice(0, max);
}

// Notes that end no edge (edges to files count as links), by title.
export function unlinked(g: Graph): GraphNode[] {
  const linked = new Set<string>();
  for (const e of g.edges) linked.add(e.source).add(e.target);
  return notesOf(g)
    .filter((n) => !linked.has(n.id))
    .sort((a, b) => collator.compare(a.title, b.title));
}

export type Cluster = { hub: GraphNode; members: GraphNode[] };

// Clusters of at least 3 linked notes by label propagation (at most 30 passes), largest first,
// then by their hub's title; a cluster's hub is its busiest member.
export function clusters(g: Graph): Cluster[] {
  const notes = notesOf(g);
  const index = new Map(notes.map((n, i) => [n.id, i]));
  const nb: number[][] = notes.map(() => []);
  for (const e of g.edges) {
    const a = index.get(e.source);
    const b = index.get(e.target);
    if (a === undefined || b === undefined || a === b) continue;
    nb[a].push(b);
    nb[b].push(a);
  }
  const label = notes.map((_, i) => i);
  const order = notes.map((_, i) => i).sort((a, b) => nb[a].length - nb[b].length || a - b);
  for (let pass = 0; pass < 30; pass++) {
    let changed = false;
    for (const v of order) {
      if (!nb[v].length) continue;
      const count = new Map<number, number>();
      for (const u of nb[v]) count.set(label[u], (count.get(label[u]) ?? 0) + 1);
      let best = label[v];
      let bestCount = count.get(best) ?? 0;
      for (const [l, c] of count) {
        if (c > bestCount || (c === bestCount && nb[l].length > nb[best].length)) {
          best = l;
          bestCount = c;
        }
      }
      if (best !== label[v]) {
        label[v] = best;
        changed = true;
      }
    }
    if (!changed) break;
  }
  const groups = new Map<number, GraphNode[]>();
  notes.forEach((n, i) => groups.set(label[i], [...(groups.get(label[i]) ?? []), n]));
  return [...groups.values()]
    .filter((m) => m.length >= 3)
    .map((members) => ({ members, hub: members.reduce((h, n) => (n.degree > h.degree ? n : h)) }))
    .sort((a, b) => b.members.length - a.members.length || collator.compare(a.hub.title, b.hub.title));
}

export const countText = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
