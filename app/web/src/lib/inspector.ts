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

// The order to store after a drag: the column's ids in their new order, then the ids stored
// before that this column does not show (other columns' cards), as they were.
export function storedOrder(column: string[], stored: string[]): string[] {
  return [...column, ...stored.filter((id) => !column.includes(id))];
}

// `ids` with the one at `from` taken out and put back at `to`.
export function moveItem<T>(ids: T[], from: number, to: number): T[] {
  const out = ids.slice();
  const [it] = out.splice(from, 1);
  out.splice(to, 0, it);
  return out;
}

// A card of a column being reordered: its top and height in the column's content coordinates.
export type Slot = { top: number; height: number };

// The space between two cards: from the first card's bottom to the second's top (0 with one).
export function cardGap(slots: Slot[]): number {
  return slots.length > 1 ? slots[1].top - slots[0].top - slots[0].height : 0;
}

// One moment of a drag: the card from `origin` wants its top at `want`. Gives the top it is
// drawn at (kept between the first card's top and the last card's bottom), the offset of every
// card (the dragged one's from its own top; the others make room once the dragged card passed
// their middle) and the index it would drop at.
export function dragStep(slots: Slot[], origin: number, want: number): { top: number; offsets: number[]; target: number } {
  const me = slots[origin];
  const last = slots[slots.length - 1];
  const top = Math.max(slots[0].top, Math.min(want, last.top + last.height - me.height));
  const room = me.height + cardGap(slots);
  let target = origin;
  const offsets = slots.map((s, i) => {
    const middle = s.top + s.height / 2;
    if (i > origin && top + me.height > middle) {
      target++;
      return -room;
    }
    if (i < origin && top < middle) {
      target--;
      return room;
    }
    return i === origin ? top - me.top : 0;
  });
  return { top, offsets, target };
}

// Where a dropped card comes to rest: on the target card's top when it moved up, with its
// bottom on the target card's bottom when it moved down.
export function settleTop(slots: Slot[], origin: number, target: number): number {
  const t = slots[target];
  return target <= origin ? t.top : t.top + t.height - slots[origin].height;
}

type NodeLike = { id: string; title: string; status: string | null; folder: string };
type Hood<N extends NodeLike> = { nodes: N[]; edges: { source: string; target: string }[] };

// The neighbourhood to show: the previous one when nothing that is drawn changed (the same
// nodes with the same titles, statuses and folders, and the same links, in order), so that the
// drawing keeps its layout across unrelated changes of the cortex.
export function keepNeighbourhood<N extends NodeLike>(prev: Hood<N> | null, next: Hood<N>): Hood<N> {
  if (!prev || prev.nodes.length !== next.nodes.length || prev.edges.length !== next.edges.length) return next;
  const same =
    prev.nodes.every((a, i) => {
      const b = next.nodes[i];
      return a.id === b.id && a.title === b.title && a.status === b.status && a.folder === b.folder;
    }) && prev.edges.every((a, i) => a.source === next.edges[i].source && a.target === next.edges[i].target);
  return same ? prev : next;
}
