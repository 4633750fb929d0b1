// The inspector state shared by the card columns (whether a note shows its cards, the folded
// cards, the local graph's reach, the order the person dragged the cards into) read back from
// storage, and the order a column shows its cards in. Pure.

export type InspectorState = { open: boolean; folded: string[]; depth: 1 | 2 | 3; order: string[] };

export const INSPECTOR_DEFAULTS: InspectorState = { open: false, folded: [], depth: 1, order: [] };

const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

export function readInspector(stored: Record<string, unknown>): InspectorState {
  const d = stored.depth;
  return {
    open: stored.open === true,
    folded: texts(stored.folded),
    depth: d === 1 || d === 2 || d === 3 ? d : 1,
    order: texts(stored.order),
  };
}

// Cards the stored order names come first, in that order; the others keep the column's order.
export function orderCards<T extends { id: string }>(cards: T[], order: string[]): T[] {
  const rank = (c: T, i: number) => {
    const at = order.indexOf(c.id);
    return at >= 0 ? at : order.length + i;
  };
  return cards.map((c, i) => ({ c, r: rank(c, i) })).sort((a, b) => a.r - b.r).map((x) => x.c);
}

type GraphLike<N extends { id: string; path: string }> = { nodes: N[]; edges: { source: string; target: string }[] };

// The notes within `depth` links of the note at `path` (links count both ways), in the graph's
// order, and the links among them; empty without such a note.
export function neighbourhood<N extends { id: string; path: string }>(graph: GraphLike<N>, path: string | undefined, depth: number): GraphLike<N> {
  const centre = graph.nodes.find((n) => n.path === path);
  if (!centre) return { nodes: [], edges: [] };
  const next = new Map<string, string[]>();
  const link = (a: string, b: string) => next.set(a, [...(next.get(a) ?? []), b]);
  for (const e of graph.edges) {
    link(e.source, e.target);
    link(e.target, e.source);
  }
  const reached = new Set([centre.id]);
  let frontier = [centre.id];
  for (let d = 0; d < depth && frontier.length; d++) {
    const found: string[] = [];
    for (const id of frontier) for (const m of next.get(id) ?? []) if (!reached.has(m)) (reached.add(m), found.push(m));
    frontier = found;
  }
  return { nodes: graph.nodes.filter((n) => reached.has(n.id)), edges: graph.edges.filter((e) => reached.has(e.source) && reached.has(e.target)) };
}
