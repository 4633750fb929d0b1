// The workspace layout: a tree of splits whose leaves are panes of tabs, and every operation on
// it as a pure function from layout to layout (the input is never changed; an operation that
// cannot apply returns its input). Also validation for the stored form, geometry, the rule that
// tucks the graph pane away in a narrow window, and the drop-edge and gutter arithmetic.

export type Tab =
  | { kind: "graph" }
  | { kind: "local" }
  | { kind: "dashboard" }
  | { kind: "due" }
  | { kind: "trash" }
  | { kind: "note"; path: string; view?: string }
  | { kind: "asset"; path: string }
  | { kind: "terminal"; id: string; title: string; run?: string };

export type Pane = { type: "group"; id: string; tabs: Tab[]; active: number; graphs?: boolean };
export type Split = { type: "split"; id: string; dir: "row" | "column"; children: LayoutNode[]; sizes: number[] };
export type LayoutNode = Pane | Split;
export type Layout = { root: LayoutNode; recent: string[]; v?: number };
export type Edge = "left" | "right" | "top" | "bottom" | "center";

let counter = 0;
export function newId(prefix: "g" | "s" | "t" | "v"): string {
  return prefix + Date.now().toString(36) + (counter++).toString(36);
}

export function tabKey(tab: Tab): string {
  switch (tab.kind) {
    case "note":
      return "note:" + tab.path;
    case "asset":
      return "asset:" + tab.path;
    case "terminal":
      return "terminal:" + tab.id;
    default:
      return tab.kind;
  }
}

function lastSegment(path: string): string {
  const parts = path.split("/");
  return parts[parts.length - 1];
}

export function tabTitle(tab: Tab): string {
  switch (tab.kind) {
    case "graph":
      return "Graph";
    case "local":
      return "Local graph";
    case "dashboard":
      return "Dashboard";
    case "due":
      return "Due for a recheck";
    case "trash":
      return "Trash";
    case "note": {
      const name = lastSegment(tab.path);
      return name.endsWith(".md") ? name.slice(0, -3) : name;
    }
    case "asset":
      return lastSegment(tab.path);
    case "terminal":
      return tab.title;
  }
}

export function viewIdentity(tab: Tab): string {
  return tab.kind === "note" && tab.view ? tab.view : tabKey(tab);
}

export function isGraphLike(tab: Tab): boolean {
  return tab.kind === "graph" || tab.kind === "local";
}

export function newPane(tabs: Tab[] = [], graphs = false): Pane {
  const pane: Pane = { type: "group", id: newId("g"), tabs, active: 0 };
  if (graphs) pane.graphs = true;
  return pane;
}

export function defaultLayout(): Layout {
  const empty = newPane();
  const graph = newPane([{ kind: "graph" }], true);
  return { root: { type: "split", id: newId("s"), dir: "row", children: [empty, graph], sizes: [0.6, 0.4] }, recent: [empty.id] };
}

// --- Reading the tree ---------------------------------------------------------------------

export function panes(layout: Layout): Pane[] {
  const out: Pane[] = [];
  const walk = (n: LayoutNode) => (n.type === "group" ? out.push(n) : n.children.forEach(walk));
  walk(layout.root);
  return out;
}

export function findPane(layout: Layout, id: string): Pane | undefined {
  return panes(layout).find((p) => p.id === id);
}

export function currentPane(layout: Layout): Pane {
  const all = panes(layout);
  for (const id of layout.recent) {
    const p = all.find((q) => q.id === id);
    if (p) return p;
  }
  return all[0];
}

export function graphPane(layout: Layout): Pane | undefined {
  return panes(layout).find((p) => p.graphs);
}

export function findTab(layout: Layout, key: string): { pane: Pane; index: number } | undefined {
  for (const pane of panes(layout)) {
    const index = pane.tabs.findIndex((t) => tabKey(t) === key);
    if (index >= 0) return { pane, index };
  }
  return undefined;
}

function parentOf(node: LayoutNode, id: string): Split | undefined {
  if (node.type !== "split") return undefined;
  for (const child of node.children) {
    if (child.id === id) return node;
    const found = parentOf(child, id);
    if (found) return found;
  }
  return undefined;
}

function findNode(node: LayoutNode, id: string): LayoutNode | undefined {
  if (node.id === id) return node;
  if (node.type === "split") {
    for (const c of node.children) {
      const f = findNode(c, id);
      if (f) return f;
    }
  }
  return undefined;
}

// Replaces the node with the given id (the rest of the tree is shared, not copied).
function replaceNode(node: LayoutNode, id: string, make: (n: LayoutNode) => LayoutNode): LayoutNode {
  if (node.id === id) return make(node);
  if (node.type !== "split") return node;
  let changed = false;
  const children = node.children.map((c) => {
    const r = replaceNode(c, id, make);
    if (r !== c) changed = true;
    return r;
  });
  return changed ? { ...node, children } : node;
}

function updatePane(layout: Layout, id: string, make: (p: Pane) => Pane): Layout {
  return { ...layout, root: replaceNode(layout.root, id, (n) => make(n as Pane)) };
}

// --- Small operations ------------------------------------------------------------------------

export function markRecent(layout: Layout, paneId: string): Layout {
  if (layout.recent[0] === paneId) return layout;
  return { ...layout, recent: [paneId, ...layout.recent.filter((id) => id !== paneId)].slice(0, 16) };
}

export function activateTab(layout: Layout, paneId: string, index: number): Layout {
  const pane = findPane(layout, paneId);
  if (!pane) return layout;
  const active = Math.max(0, Math.min(index, pane.tabs.length - 1));
  const next = active === pane.active ? layout : updatePane(layout, paneId, (p) => ({ ...p, active }));
  return markRecent(next, paneId);
}

export function setSizes(layout: Layout, splitId: string, sizes: number[]): Layout {
  const node = findNode(layout.root, splitId);
  if (!node || node.type !== "split" || sizes.length !== node.children.length) return layout;
  return { ...layout, root: replaceNode(layout.root, splitId, (n) => ({ ...(n as Split), sizes })) };
}

export function normalise(node: LayoutNode): LayoutNode {
  if (node.type !== "split") return node;
  const total = node.sizes.reduce((a, b) => a + b, 0) || 1;
  const children: LayoutNode[] = [];
  const sizes: number[] = [];
  node.children.forEach((raw, i) => {
    const child = normalise(raw);
    const share = node.sizes[i] / total;
    if (child.type === "split" && child.dir === node.dir) {
      const inner = child.sizes.reduce((a, b) => a + b, 0) || 1;
      child.children.forEach((c, j) => {
        children.push(c);
        sizes.push((child.sizes[j] / inner) * share);
      });
    } else {
      children.push(child);
      sizes.push(share);
    }
  });
  if (children.length === 1) return children[0];
  return { ...node, children, sizes };
}

export function removeNode(layout: Layout, id: string): Layout {
  if (layout.root.id === id) return { ...layout, root: newPane() };
  const parent = parentOf(layout.root, id);
  if (!parent) return layout;
  const i = parent.children.findIndex((c) => c.id === id);
  const shrunk: Split = {
    ...parent,
    children: parent.children.filter((_, j) => j !== i),
    sizes: parent.sizes.filter((_, j) => j !== i),
  };
  const root = replaceNode(layout.root, parent.id, () => shrunk);
  return { ...layout, root: normalise(root) };
}

export function splitAt(layout: Layout, targetId: string, edge: Exclude<Edge, "center">, node: LayoutNode): Layout {
  const target = findNode(layout.root, targetId);
  if (!target) return layout;
  const dir = edge === "left" || edge === "right" ? "row" : "column";
  const before = edge === "left" || edge === "top";
  const parent = parentOf(layout.root, targetId);
  if (parent && parent.dir === dir) {
    const i = parent.children.findIndex((c) => c.id === targetId);
    const half = parent.sizes[i] / 2;
    const children = [...parent.children];
    const sizes = [...parent.sizes];
    const at = before ? i : i + 1;
    sizes[i] = half;
    children.splice(at, 0, node);
    sizes.splice(at, 0, half);
    return { ...layout, root: replaceNode(layout.root, parent.id, () => ({ ...parent, children, sizes })) };
  }
  const make = (t: LayoutNode): Split => ({
    type: "split",
    id: newId("s"),
    dir,
    children: before ? [node, t] : [t, node],
    sizes: [0.5, 0.5],
  });
  return { ...layout, root: replaceNode(layout.root, targetId, make) };
}

// Removes the tab at index i of a pane; an emptied pane leaves the layout.
function removeTabAt(layout: Layout, pane: Pane, i: number): Layout {
  const tabs = pane.tabs.filter((_, j) => j !== i);
  if (tabs.length === 0) return removeNode(layout, pane.id);
  let active = pane.active;
  if (active > i || active >= tabs.length) active = Math.max(0, active - 1);
  return updatePane(layout, pane.id, (p) => ({ ...p, tabs, active }));
}

function insertTab(layout: Layout, paneId: string, tab: Tab): Layout {
  return updatePane(layout, paneId, (p) => {
    const at = p.tabs.length === 0 ? 0 : p.active + 1;
    const tabs = [...p.tabs];
    tabs.splice(at, 0, tab);
    return { ...p, tabs, active: at };
  });
}

// A note tab whose view identity is already taken (a renamed tab still carrying the old key)
// gets a fresh view id, so two tabs never share an editor.
function freshIdentity(layout: Layout, tab: Tab): Tab {
  if (tab.kind !== "note") return tab;
  const id = viewIdentity(tab);
  const taken = panes(layout).some((p) => p.tabs.some((t) => viewIdentity(t) === id));
  return taken ? { ...tab, view: newId("v") } : tab;
}

function activateExisting(layout: Layout, key: string): Layout | undefined {
  const found = findTab(layout, key);
  return found ? activateTab(layout, found.pane.id, found.index) : undefined;
}

// --- Opening tabs --------------------------------------------------------------------------

export function openTab(layout: Layout, tab: Tab, paneId?: string): Layout {
  const existing = activateExisting(layout, tabKey(tab));
  if (existing) return existing;
  if (tab.kind === "graph") return openInGraphPane(layout, tab);
  const all = panes(layout);
  const given = paneId ? all.find((p) => p.id === paneId) : undefined;
  let target = given && (!given.graphs || isGraphLike(tab)) ? given : undefined;
  if (!target) {
    const byRecent = layout.recent.map((id) => all.find((p) => p.id === id)).filter((p): p is Pane => !!p);
    target = [...byRecent, ...all].find((p) => !p.graphs);
  }
  let next = layout;
  if (!target) {
    target = newPane();
    next = splitAt(next, all[0].id, "left", target);
  }
  next = insertTab(next, target.id, freshIdentity(next, tab));
  return markRecent(next, target.id);
}

export function openBeside(layout: Layout, tab: Tab, paneId: string): Layout {
  if (tab.kind === "graph" || findTab(layout, tabKey(tab))) return openTab(layout, tab);
  const given = findPane(layout, paneId);
  if (!given) return openTab(layout, tab);
  const all = panes(layout);
  const receiver = layout.recent
    .map((id) => all.find((p) => p.id === id))
    .find((p): p is Pane => !!p && p.id !== paneId && !p.graphs);
  const fresh = freshIdentity(layout, tab);
  if (receiver) return markRecent(insertTab(layout, receiver.id, fresh), receiver.id);
  const pane = newPane([fresh]);
  return markRecent(splitAt(layout, paneId, given.graphs ? "left" : "right", pane), pane.id);
}

export function openInGraphPane(layout: Layout, tab: Tab): Layout {
  const gp = graphPane(layout);
  if (gp) return moveTab(layout, tab, gp.id, "center");
  let next = layout;
  let record = tab;
  const found = findTab(layout, tabKey(tab));
  if (found) {
    record = found.pane.tabs[found.index];
    next = removeTabAt(next, found.pane, found.index);
  }
  const pane = newPane([record], true);
  const root = next.root;
  if (root.type === "split" && root.dir === "row") {
    next = { ...next, root: { ...root, children: [...root.children, pane], sizes: [...root.sizes.map((s) => s * 0.6), 0.4] } };
  } else {
    next = { ...next, root: { type: "split", id: newId("s"), dir: "row", children: [root, pane], sizes: [0.6, 0.4] } };
  }
  return markRecent(next, pane.id);
}

export function closeTab(layout: Layout, key: string): Layout {
  const found = findTab(layout, key);
  return found ? removeTabAt(layout, found.pane, found.index) : layout;
}

export function toggleGraph(layout: Layout): Layout {
  return findTab(layout, "graph") ? closeTab(layout, "graph") : openTab(layout, { kind: "graph" });
}

export function canDrop(layout: Layout, tab: Tab, paneId: string, edge: Edge): boolean {
  const pane = findPane(layout, paneId);
  if (!pane) return false;
  if (edge !== "center") return true;
  if (pane.tabs.some((t) => tabKey(t) === tabKey(tab))) return true;
  if (pane.graphs) return isGraphLike(tab);
  return tab.kind !== "graph" || pane.tabs.length === 0;
}

export function moveTab(layout: Layout, tab: Tab, paneId: string, edge: Edge): Layout {
  if (!canDrop(layout, tab, paneId, edge)) return layout;
  const key = tabKey(tab);
  const target = findPane(layout, paneId)!;
  const inTarget = target.tabs.findIndex((t) => tabKey(t) === key);
  if (inTarget >= 0 && (edge === "center" || target.tabs.length === 1)) return activateTab(layout, paneId, inTarget);
  let next = layout;
  let record = tab;
  const found = findTab(layout, key);
  if (found) {
    record = found.pane.tabs[found.index];
    next = removeTabAt(next, found.pane, found.index);
  } else {
    record = freshIdentity(next, tab);
  }
  let receiver: string;
  if (edge === "center") {
    next = insertTab(next, paneId, record);
    receiver = paneId;
  } else {
    const pane = newPane([record]);
    next = splitAt(next, paneId, edge, pane);
    receiver = pane.id;
  }
  if (record.kind === "graph") next = updatePane(next, receiver, (p) => ({ ...p, graphs: true }));
  return markRecent(next, receiver);
}

export function splitPane(layout: Layout, paneId: string, edge: Exclude<Edge, "center">): Layout {
  const pane = findPane(layout, paneId);
  if (!pane) return layout;
  let next = layout;
  let fresh = newPane();
  if (pane.tabs.length > 1) {
    fresh = newPane([pane.tabs[pane.active]], !!pane.graphs);
    next = removeTabAt(next, pane, pane.active);
  }
  return markRecent(splitAt(next, paneId, edge, fresh), fresh.id);
}

export function closeTabs(layout: Layout, paneId: string, which: (index: number) => boolean): Layout {
  const pane = findPane(layout, paneId);
  if (!pane) return layout;
  const kept = pane.tabs.map((t, i) => ({ t, i })).filter(({ i }) => !which(i));
  if (kept.length === pane.tabs.length) return layout;
  if (kept.length === 0) return removeNode(layout, paneId);
  const stay = kept.findIndex(({ i }) => i === pane.active);
  const active = stay >= 0 ? stay : Math.min(pane.active, kept.length - 1);
  return updatePane(layout, paneId, (p) => ({ ...p, tabs: kept.map(({ t }) => t), active }));
}

export function closePane(layout: Layout, paneId: string): Layout {
  return removeNode(layout, paneId);
}

function mapNoteTabs(layout: Layout, change: (path: string) => string | undefined): Layout {
  let changed = false;
  const walk = (n: LayoutNode): LayoutNode => {
    if (n.type === "split") {
      const children = n.children.map(walk);
      return children.some((c, i) => c !== n.children[i]) ? { ...n, children } : n;
    }
    let touched = false;
    const tabs = n.tabs.map((t) => {
      if (t.kind !== "note") return t;
      const path = change(t.path);
      if (path === undefined || path === t.path) return t;
      touched = true;
      return { ...t, path, view: viewIdentity(t) };
    });
    if (!touched) return n;
    changed = true;
    return { ...n, tabs };
  };
  const root = walk(layout.root);
  return changed ? { ...layout, root } : layout;
}

export function renameNoteTab(layout: Layout, oldPath: string, newPath: string): Layout {
  return mapNoteTabs(layout, (p) => (p === oldPath ? newPath : undefined));
}

export function renameFolderTabs(layout: Layout, oldFolder: string, newFolder: string): Layout {
  const prefix = oldFolder + "/";
  return mapNoteTabs(layout, (p) => (p.startsWith(prefix) ? newFolder + "/" + p.slice(prefix.length) : undefined));
}

export function pruneTabs(layout: Layout, exists: (path: string) => boolean): Layout {
  let next = layout;
  for (const pane of panes(layout)) {
    for (const t of pane.tabs) if (t.kind === "note" && !exists(t.path)) next = closeTab(next, tabKey(t));
  }
  return next;
}

// --- Stored form ---------------------------------------------------------------------------

function validTab(t: unknown): t is Tab {
  if (typeof t !== "object" || t === null) return false;
  const r = t as Record<string, unknown>;
  switch (r.kind) {
    case "graph":
    case "due":
    case "dashboard":
    case "local":
    case "trash":
      return true;
    case "note":
    case "asset":
      return typeof r.path === "string";
    case "terminal":
      return typeof r.id === "string" && typeof r.title === "string";
    default:
      return false;
  }
}

function validNode(n: unknown): n is LayoutNode {
  if (typeof n !== "object" || n === null) return false;
  const r = n as Record<string, unknown>;
  if (typeof r.id !== "string") return false;
  if (r.type === "group") return Array.isArray(r.tabs) && typeof r.active === "number" && r.tabs.every(validTab);
  if (r.type === "split") {
    return (
      (r.dir === "row" || r.dir === "column") &&
      Array.isArray(r.children) &&
      r.children.length >= 2 &&
      Array.isArray(r.sizes) &&
      r.sizes.length === r.children.length &&
      r.children.every(validNode)
    );
  }
  return false;
}

// Reads a stored layout; anything that fails validation gives the default layout.
export function loadLayout(text: string | null): Layout {
  let parsed: unknown;
  try {
    parsed = text === null ? null : JSON.parse(text);
  } catch {
    parsed = null;
  }
  const r = parsed as Record<string, unknown> | null;
  if (!r || typeof r !== "object" || !validNode(r.root) || !Array.isArray(r.recent)) return defaultLayout();
  let layout: Layout = { root: r.root, recent: r.recent.filter((x): x is string => typeof x === "string") };
  // A graph tab outside the graph pane (an older layout) is put right.
  const stray = panes(layout).find((p) => !p.graphs && p.tabs.some((t) => t.kind === "graph"));
  if (stray) {
    if (stray.tabs.every(isGraphLike)) {
      layout = updatePane(layout, stray.id, (p) => ({ ...p, graphs: true }));
    } else {
      layout = closeTab(layout, "graph");
      if (!graphPane(layout)) layout = openInGraphPane(layout, { kind: "graph" });
    }
  }
  return layout;
}

export function storeLayout(layout: Layout): string {
  return JSON.stringify({ root: layout.root, recent: layout.recent, v: 2 });
}

export const WORKSPACE_KEY = "quillvane.workspace.v1";

export function workspaceKeyFor(root: string): string {
  return WORKSPACE_KEY + ":" + root.replace(/\\/g, "/").replace(/\/+$/, "");
}

// --- Geometry ------------------------------------------------------------------------------

export type Rect = { x: number; y: number; w: number; h: number };
export type Gutter = { split: string; index: number; rect: Rect; dir: "row" | "column"; pos: number };

export function geometry(root: LayoutNode): { rects: Map<string, Rect>; gutters: Gutter[] } {
  const rects = new Map<string, Rect>();
  const gutters: Gutter[] = [];
  const walk = (n: LayoutNode, r: Rect) => {
    rects.set(n.id, r);
    if (n.type !== "split") return;
    let at = n.dir === "row" ? r.x : r.y;
    const length = n.dir === "row" ? r.w : r.h;
    n.children.forEach((c, i) => {
      const size = n.sizes[i] * length;
      walk(c, n.dir === "row" ? { x: at, y: r.y, w: size, h: r.h } : { x: r.x, y: at, w: r.w, h: size });
      at += size;
      if (i < n.children.length - 1) gutters.push({ split: n.id, index: i, rect: r, dir: n.dir, pos: at });
    });
  };
  walk(root, { x: 0, y: 0, w: 1, h: 1 });
  return { rects, gutters };
}

export const NARROW_PANE = 520;

// Whether the graph pane is tucked away in a workspace of the given width (pixels).
export function graphTucked(layout: Layout, width: number | undefined): boolean {
  const gp = graphPane(layout);
  if (!width || !gp || panes(layout).length < 2) return false;
  const withGraph = geometry(layout.root).rects;
  const without = geometry(removeNode(layout, gp.id).root).rects;
  return panes(layout).some((p) => {
    if (p.graphs) return false;
    const w = withGraph.get(p.id)!.w * width;
    const alone = without.get(p.id);
    return w < NARROW_PANE && alone !== undefined && alone.w * width > w;
  });
}

// The edge of a drop at (x, y) inside a content rectangle: the nearest side when nearer than a
// quarter of the content, else the centre.
export function dropEdge(r: { left: number; top: number; width: number; height: number }, x: number, y: number): Edge {
  const d: [Edge, number][] = [
    ["left", (x - r.left) / r.width],
    ["right", (r.left + r.width - x) / r.width],
    ["top", (y - r.top) / r.height],
    ["bottom", (r.top + r.height - y) / r.height],
  ];
  let best = d[0];
  for (const e of d) if (e[1] < best[1]) best = e;
  return best[1] < 0.25 ? best[0] : "center";
}

// Moves the boundary between children i and i+1 by delta (a fraction of the split's length);
// the pair keeps its total and each keeps at least `min` (capped at half the pair).
export function resizePair(sizes: number[], i: number, delta: number, min: number): number[] {
  const total = sizes[i] + sizes[i + 1];
  const floor = Math.min(min, total / 2);
  const a = Math.max(floor, Math.min(total - floor, sizes[i] + delta));
  const out = [...sizes];
  out[i] = a;
  out[i + 1] = total - a;
  return out;
}

// The note or asset the inspector follows: the active tab of the most recently used pane whose
// active tab is one (panes in recent order, then the rest in layout order); else the previous
// path while some tab still shows it.
export function selectedPath(layout: Layout, previous: string | null): string | null {
  const all = panes(layout);
  const byRecent = layout.recent.map((id) => all.find((p) => p.id === id)).filter((p): p is Pane => !!p);
  for (const p of [...byRecent, ...all]) {
    const t = p.tabs[p.active];
    if (t && (t.kind === "note" || t.kind === "asset")) return t.path;
  }
  const shown = all.some((p) => p.tabs.some((t) => (t.kind === "note" || t.kind === "asset") && t.path === previous));
  return shown ? previous : null;
}
