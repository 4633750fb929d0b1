// The note catalog (title, aliases and status of every note, from the tree and the graph), the
// maps of ended and replaced notes, and the layout of the lines the explorer draws from a
// superseded note to the note that replaced it. Pure.
import type { CatalogNote } from "./links";

type Entry = { path: string; is_dir: boolean; folder: string; children: Entry[] };
type Node = { id: string; path: string; title: string; status: string | null; superseded_by?: string | null; aliases?: string[] };

export const ENDED = new Set(["retired", "superseded", "deprecated"]);

export function statusLabel(status: string): string {
  const s = status.replaceAll("-", " ");
  return s.charAt(0).toUpperCase() + s.slice(1);
}

export function buildCatalog(tree: Entry[], nodes: Node[]): CatalogNote[] {
  const byPath = new Map(nodes.map((n) => [n.path, n]));
  const out: CatalogNote[] = [];
  const walk = (list: Entry[]) =>
    list.forEach((e) => {
      if (e.is_dir) {
        if (e.folder !== "assets") walk(e.children);
        return;
      }
      if (e.folder === "assets" || !e.path.endsWith(".md")) return;
      const n = byPath.get(e.path);
      const stem = e.path.slice(e.path.lastIndexOf("/") + 1, -3);
      out.push({ path: e.path, title: n?.title ?? stem, aliases: n?.aliases ?? [], status: n?.status ?? null });
    });
  walk(tree);
  return out;
}

export function endedMap(catalog: CatalogNote[]): Map<string, string> {
  return new Map(catalog.filter((n) => n.status && ENDED.has(n.status)).map((n) => [n.path, n.status!]));
}

export function replacedMap(nodes: Node[]): Map<string, string> {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const out = new Map<string, string>();
  for (const n of nodes) {
    const next = n.superseded_by ? byId.get(n.superseded_by) : undefined;
    if (next) out.set(n.path, next.path);
  }
  return out;
}

export function sameMap(a: Map<string, string>, b: Map<string, string>): boolean {
  if (a.size !== b.size) return false;
  for (const [k, v] of a) if (b.get(k) !== v) return false;
  return true;
}

// --- Supersede lines ------------------------------------------------------------------------------

export type Point = { x: number; y: number };
export type Edge = { from: string; to: string; a: Point; b: Point; chain: number; top: number; bottom: number };
export type Bundle = { edges: Edge[]; top: number; bottom: number; base: number; lane: number; id: string };
export type Drawn = { id: string; chain: number; lane: number; d: string; arrows: string; x: number };

// Chains by union-find over the pairs, numbered by the first appearance of a member.
export function chains(replaced: Map<string, string>): Map<string, number> {
  const parent = new Map<string, string>();
  const find = (x: string): string => {
    let r = x;
    while (parent.get(r) !== r) r = parent.get(r)!;
    parent.set(x, r);
    return r;
  };
  for (const [a, b] of replaced) {
    if (!parent.has(a)) parent.set(a, a);
    if (!parent.has(b)) parent.set(b, b);
    parent.set(find(a), find(b));
  }
  const numbers = new Map<string, number>();
  const out = new Map<string, number>();
  for (const [a, b] of replaced) {
    for (const x of [a, b]) {
      const root = find(x);
      if (!numbers.has(root)) numbers.set(root, numbers.size);
      out.set(x, numbers.get(root)!);
    }
  }
  return out;
}

export function layoutSupersede(replaced: Map<string, string>, anchors: Map<string, Point>): Drawn[] {
  if (replaced.size === 0) return [];
  const chainOf = chains(replaced);
  const edges: Edge[] = [];
  for (const [from, to] of replaced) {
    const a = anchors.get(from);
    const b = anchors.get(to);
    if (!a || !b) continue;
    edges.push({ from, to, a, b, chain: chainOf.get(from)!, top: Math.min(a.y, b.y), bottom: Math.max(a.y, b.y) });
  }
  edges.sort((p, q) => p.top - q.top || p.bottom - q.bottom);
  const groups: Edge[][] = [];
  for (const e of edges) {
    const g = groups.find((list) => list.every((o) => o.chain === e.chain && (o.bottom <= e.top || e.bottom <= o.top || o.to === e.to)));
    if (g) g.push(e);
    else groups.push([e]);
  }
  const bundles: Bundle[] = groups.map((list) => ({
    edges: list,
    top: Math.min(...list.map((e) => e.top)),
    bottom: Math.max(...list.map((e) => e.bottom)),
    base: Math.min(...list.flatMap((e) => [e.a.x, e.b.x])),
    lane: 0,
    id: list.map((e) => `${e.from}>${e.to}`).join("|"),
  }));
  const lanes: Bundle[][] = [];
  for (const b of [...bundles].sort((p, q) => p.bottom - p.top - (q.bottom - q.top))) {
    let lane = lanes.findIndex((list) => list.every((o) => o.bottom <= b.top || b.bottom <= o.top));
    if (lane < 0) lane = lanes.push([]) - 1;
    lanes[lane].push(b);
    b.lane = lane;
  }
  const room = Math.min(...bundles.map((b) => b.base)) - 9 - 2;
  const spacing = lanes.length > 1 ? Math.max(3, Math.min(6, room / (lanes.length - 1))) : 6;
  return bundles.map((b) => {
    const x = Math.max(b.base - 9 - b.lane * spacing, 2);
    const r = Math.min(4, (b.bottom - b.top) / 2);
    const points = new Map<string, { p: Point; target: boolean }>();
    for (const e of b.edges) {
      points.set(e.from, { p: e.a, target: points.get(e.from)?.target ?? false });
      points.set(e.to, { p: e.b, target: true });
    }
    const sorted = [...points.values()].sort((p, q) => p.p.y - q.p.y);
    const end = (pt: { p: Point; target: boolean }) => (pt.target ? pt.p.x - 3 : pt.p.x);
    const first = sorted[0];
    const last = sorted[sorted.length - 1];
    let d = `M${end(first)},${first.p.y}H${x + r}Q${x},${first.p.y} ${x},${first.p.y + r}V${last.p.y - r}Q${x},${last.p.y} ${x + r},${last.p.y}H${end(last)}`;
    for (const pt of sorted.slice(1, -1)) d += `M${x},${pt.p.y}H${end(pt)}`;
    const arrows = sorted
      .filter((pt) => pt.target)
      .map((pt) => `M${pt.p.x - 7},${pt.p.y - 3.5}L${pt.p.x - 3},${pt.p.y}L${pt.p.x - 7},${pt.p.y + 3.5}`)
      .join("");
    return { id: b.id, chain: b.edges[0].chain, lane: b.lane, d, arrows, x };
  });
}
