// The memory graph's engine: takes the graph in (sizes, colours, visibility, placement, groups),
// runs the layout on the worker, keeps the flat camera, answers the pointer (pan, zoom, hover,
// click), plays an answer's trace, saves the layout and draws frames only while something changes.
import type { GraphEdge, GraphNode, TraceStep } from "../bridge/facade";
import { readStorage, writeStorage } from "../state/persist";
import { LONG_AGO, planGrowth } from "./growth";
import { layoutJob, layoutKey } from "./jobs";
import { LabelLayer } from "./labels";
import { keptLinks, median, noteSize, place, restingColour } from "./model";
import { GraphScene, sharedDefaults, type Layers, type Shared } from "./scene";
import type { GraphStyle } from "./settings";
import type { LayoutUpdate } from "./simulation";

export type EngineOptions = {
  layoutKey: string | null;
  click: (id: string) => void;
  fire: (id: string, delay: number, strength: number, via: boolean) => void;
  contextLost: () => void;
  around?: { centre: string; labelled: Set<string> };
  focus?: string | null;
  settled?: () => void;
};

type Fire = { time: number; strength: number; via: boolean };
type Tween = { from: [number, number, number]; to: [number, number, number]; start: number; duration: number };
type Spark = { from: [number, number]; to: [number, number]; start: number; duration: number; arc: boolean };

const smoothstep = (e0: number, e1: number, x: number) => {
  const t = Math.min(Math.max((x - e0) / (e1 - e0), 0), 1);
  return t * t * (3 - 2 * t);
};
const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), hi);
const easeInOut = (u: number) => (u < 0.5 ? 4 * u * u * u : 1 - (2 - 2 * u) ** 3 / 2);

export class GraphEngine {
  readonly container: HTMLDivElement;
  private scene: GraphScene;
  private labels: LabelLayer;
  private started = performance.now();
  private raf = 0;
  private last = 0;
  private disposed = false;
  private resizer: ResizeObserver;
  private width = 1;
  private height = 1;
  private ratio = 1;
  private sized = false;

  private nodes: GraphNode[] = [];
  private ids: string[] = [];
  private index = new Map<string, number>();
  private links: number[] = [];
  private positions: Float32Array = new Float32Array(0);
  private sizes: Float32Array = new Float32Array(0);
  private tints: Float32Array = new Float32Array(0);
  private byDegree: number[] = [];
  private vis: Uint8Array = new Uint8Array(0);
  private born: Float64Array = new Float64Array(0);
  private medianEdge = 30;
  private meanSize = 3;
  private bounds = { x0: 0, y0: 0, x1: 0, y1: 0 };
  private style: GraphStyle | null = null;
  private mode: string = "none";
  private keyGroups: Int32Array = new Int32Array(0);
  private light = false;
  private background = "#0a0a0a";
  private growthEnd = 0;
  private restPending = false;
  private effectsEnd = 0;
  private movingUntil = 0;
  private framed = false;
  private userMoved = false;
  private framedLit = false;
  private leaveJob: (() => void) | null = null;
  private gridStale = true;
  private grid = new Map<number, number[]>();
  private focus: string | null = null;

  // Camera.
  private cx = 0;
  private cy = 0;
  private zoom = 1;
  private zoomTarget = 1;
  private anchor: { px: number; py: number; wx: number; wy: number } | null = null;
  private tween: Tween | null = null;

  // Pointer.
  private drag: { x: number; y: number; moved: boolean; button: number; id: number } | null = null;
  private hover = -1;
  private highlighted = -1;
  private shownHover = -1;
  private active = -1;
  private shared: Shared = sharedDefaults();

  // Answer trace.
  private fire = new Map<string, Fire>();
  private origin: string | null = null;
  private state: "rest" | "lit" | "fading" = "rest";
  private fadeEnd = 0;
  private sparks: Spark[] = [];
  private walks = new Map<number, [number, number, number]>();
  private labelsMoveUntil = 0;
  private lostTimer = 0;

  constructor(parent: HTMLElement, private options: EngineOptions) {
    this.container = document.createElement("div");
    this.container.className = "graph";
    parent.appendChild(this.container);
    this.scene = new GraphScene(this.container);
    this.labels = new LabelLayer(this.container, !!options.around, () => this.request(), {
      at: (i, out) => {
        [out[0], out[1]] = this.toScreen(i);
        out[2] = this.zoom;
        out[3] = 1;
        return true;
      },
      present: (i, t) => !!this.vis[i] && t - this.born[i] >= 0.275,
      size: (i) => this.sizes[i],
      tint: (i) => this.tints.subarray(3 * i, 3 * i + 3),
      quiet: () => this.quietLabels(),
    });
    this.focus = options.focus ?? null;
    const c = this.scene.canvas;
    c.addEventListener("pointerdown", this.onDown);
    c.addEventListener("pointermove", this.onMove);
    c.addEventListener("pointerup", this.onUp);
    c.addEventListener("pointercancel", this.onUp);
    c.addEventListener("pointerleave", this.onLeave);
    c.addEventListener("wheel", this.onWheel, { passive: false });
    c.addEventListener("webglcontextlost", this.onLost);
    c.addEventListener("webglcontextrestored", this.onRestored);
    this.resizer = new ResizeObserver(() => this.resize());
    this.resizer.observe(parent);
    this.resize();
  }

  private now(): number {
    return (performance.now() - this.started) / 1000;
  }

  private get animate(): boolean {
    return this.style?.animate ?? false;
  }

  // --- Intake ----------------------------------------------------------------------------

  setGraph(nodes: GraphNode[], edges: GraphEdge[]): void {
    const same =
      nodes.length === this.nodes.length &&
      nodes.every((n, i) => {
        const o = this.nodes[i];
        return o.id === n.id && o.title === n.title && o.folder === n.folder && o.degree === n.degree && (o.tags ?? []).join("\u0000") === (n.tags ?? []).join("\u0000");
      }) &&
      this.sameEdges(edges);
    if (same) {
      this.nodes = nodes;
      this.labels.setGraph(nodes);
      this.checkFocus();
      return;
    }
    this.lastEdges = edges;
    const remembered = new Map<string, [number, number]>();
    this.ids.forEach((id, i) => remembered.set(id, [this.positions[2 * i], this.positions[2 * i + 1]]));
    let saved: Record<string, unknown> | null = null;
    let sameMode = false;
    if (!this.framed && this.options.layoutKey) {
      try {
        const v = JSON.parse(readStorage(this.options.layoutKey) ?? "null");
        saved = v && typeof v === "object" && !Array.isArray(v) ? v : null;
      } catch {
        saved = null;
      }
      sameMode = (readStorage(this.options.layoutKey + ".group") ?? "none") === this.currentMode();
    }
    const previousBirths = this.nodes.length ? new Map(this.ids.map((id, i) => [id, this.born[i]])) : null;
    this.nodes = nodes;
    const n = nodes.length;
    this.ids = nodes.map((x) => x.id);
    this.index = new Map(this.ids.map((id, i) => [id, i]));
    this.links = keptLinks(this.index, edges);
    this.positions = new Float32Array(2 * n);
    const placed = new Uint8Array(n);
    const pinned = new Uint8Array(n);
    for (let i = 0; i < n; i++) {
      const r = remembered.get(this.ids[i]);
      const s = saved?.[this.ids[i]];
      if (r) {
        this.positions.set(r, 2 * i);
        placed[i] = pinned[i] = 1;
      } else if (Array.isArray(s) && s.length >= 2 && s.slice(0, 2).every((v) => typeof v === "number" && Number.isFinite(v))) {
        this.positions.set([s[0], s[1]], 2 * i);
        placed[i] = 1;
        pinned[i] = sameMode ? 1 : 0;
      }
    }
    const degree = nodes.map((x) => x.degree);
    place(this.ids, degree, this.links, this.positions, placed);
    this.sizes = Float32Array.from(degree, noteSize);
    this.byDegree = Array.from({ length: n }, (_, i) => i).sort((a, b) => degree[b] - degree[a] || a - b);
    this.meanSize = n ? this.sizes.reduce((a, b) => a + b, 0) / n : 3;
    this.scene.setGraph(this.positions, this.sizes, this.links);
    this.labels.setGraph(nodes);
    this.vis = new Uint8Array(n);
    this.tints = new Float32Array(3 * n);
    this.writeStyle(false);
    const now = this.now();
    if (this.animate) {
      const g = planGrowth(this.ids, degree, this.links, now, previousBirths);
      this.born = g.born;
      this.scene.notes.get("aBorn").set(g.born);
      this.scene.notes.mark("aBorn");
      const growth = this.scene.links.get("aGrowth");
      for (let k = 0; k < g.linkStart.length; k++) growth.set([g.linkStart[k], g.linkDuration[k], g.fromSource[k]], 3 * k);
      this.scene.links.mark("aGrowth");
      this.growthEnd = g.end ?? 0;
    } else this.born = new Float64Array(n).fill(LONG_AGO);
    this.syncPositions();
    if (this.state !== "rest") this.writeFire();
    this.hover = this.highlighted = -1;
    this.setShownHover();
    this.setActiveIndex(this.activeId === null ? -1 : (this.index.get(this.activeId) ?? -1), false);
    if (!this.framed && n && this.sized) this.frameAll(0);
    this.effectsEnd = Math.max(this.effectsEnd, this.growthEnd);
    this.checkFocus();
    this.leaveJob?.();
    this.leaveJob = null;
    this.mode = this.currentMode();
    this.keyGroups = this.groupsOf();
    if (pinned.some((p) => !p)) this.startLayout(pinned, 1);
    else this.settle();
    this.request();
  }

  private lastEdges: GraphEdge[] = [];
  private sameEdges(edges: GraphEdge[]): boolean {
    const a = this.lastEdges;
    return a.length === edges.length && edges.every((e, i) => e.source === a[i].source && e.target === a[i].target);
  }

  private currentMode(): string {
    return this.options.around ? "none" : (this.style?.groupBy ?? "none");
  }

  // Each note's group number by its key, in order of first appearance; -1 without a key.
  private groupsOf(): Int32Array {
    const out = new Int32Array(this.nodes.length).fill(-1);
    if (this.mode === "none" || !this.style) return out;
    const numbers = new Map<string, number>();
    this.nodes.forEach((n, i) => {
      const k = this.style!.key(n);
      if (k === null) return;
      if (!numbers.has(k)) numbers.set(k, numbers.size);
      out[i] = numbers.get(k)!;
    });
    return out;
  }

  private startLayout(pinned: Uint8Array, alpha: number): void {
    const n = this.nodes.length;
    const edges = Uint32Array.from(this.links);
    let tags: { start: Uint32Array; ids: Uint32Array } | undefined;
    if (this.mode === "auto") {
      const numbers = new Map<string, number>();
      const start = new Uint32Array(n + 1);
      const ids: number[] = [];
      this.nodes.forEach((node, i) => {
        for (const t of node.tags ?? []) {
          if (!numbers.has(t)) numbers.set(t, numbers.size);
          ids.push(numbers.get(t)!);
        }
        start[i + 1] = ids.length;
      });
      tags = { start, ids: Uint32Array.from(ids) };
    }
    this.container.dataset.settled = "false";
    this.restPending = false;
    const key = layoutKey(`${this.options.layoutKey ?? ""}|${this.mode}`, this.ids, edges);
    const save = this.options.layoutKey !== null;
    this.leaveJob = layoutJob(
      key,
      {
        dims: 2,
        positions: Float32Array.from(this.positions),
        pinned: Uint8Array.from(pinned),
        edges,
        sizes: Float32Array.from(this.sizes),
        groups: this.mode === "none" ? undefined : Int32Array.from(this.keyGroups),
        tags,
        alpha,
      },
      (u, first) => this.onLayout(u, first && save),
    );
  }

  private onLayout(u: LayoutUpdate, save: boolean): void {
    if (this.disposed || u.positions.length !== this.nodes.length * 2) return;
    this.positions = u.positions;
    this.syncPositions();
    if (!u.done) {
      this.movingUntil = this.now() + 0.1;
      this.request();
      return;
    }
    this.leaveJob?.();
    this.leaveJob = null;
    if (save) this.saveLayout();
    if (!this.userMoved && (this.state === "rest" || !this.framedLit)) this.frameAll(this.animate ? 0.5 : 0);
    this.request();
    this.settle();
  }

  // The layout is at rest. The drawing is at rest once the notes have also grown in, which a
  // fresh drawing over a remembered layout is still doing: the frame that shows them whole says
  // so, for tests and the host that wait for it.
  private settle(): void {
    this.restPending = true;
    this.request();
  }

  private showRest(t: number): void {
    if (!this.restPending || t < this.growthEnd) return;
    this.restPending = false;
    this.container.dataset.settled = "true";
    this.options.settled?.();
  }

  private saveLayout(): void {
    const key = this.options.layoutKey;
    if (!key || !this.nodes.length) return;
    const out: Record<string, [number, number]> = {};
    this.ids.forEach((id, i) => (out[id] = [Math.round(this.positions[2 * i] * 10) / 10, Math.round(this.positions[2 * i + 1] * 10) / 10]));
    writeStorage(key, JSON.stringify(out));
    writeStorage(key + ".group", this.mode);
  }

  private syncPositions(): void {
    const sample = this.scene.syncPositions(this.positions);
    this.medianEdge = median(sample);
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (let i = 0; i < this.nodes.length; i++) {
      const x = this.positions[2 * i];
      const y = this.positions[2 * i + 1];
      x0 = Math.min(x0, x);
      x1 = Math.max(x1, x);
      y0 = Math.min(y0, y);
      y1 = Math.max(y1, y);
    }
    this.bounds = this.nodes.length ? { x0, y0, x1, y1 } : { x0: 0, y0: 0, x1: 0, y1: 0 };
    this.gridStale = true;
  }

  // --- Style, theme ----------------------------------------------------------------------

  setStyle(style: GraphStyle): void {
    this.style = style;
    this.writeStyle(true);
    const mode = this.currentMode();
    if (this.nodes.length) {
      const groups = (() => {
        const was = this.mode;
        this.mode = mode;
        const g = this.groupsOf();
        this.mode = was;
        return g;
      })();
      const differ = groups.some((g, i) => g !== this.keyGroups[i]);
      if (mode !== this.mode || (mode !== "auto" && differ)) {
        this.mode = mode;
        this.keyGroups = groups;
        this.leaveJob?.();
        this.leaveJob = null;
        this.startLayout(new Uint8Array(this.nodes.length), 0.6);
      }
    } else this.mode = mode;
    this.request();
  }

  private writeStyle(fading: boolean): void {
    const n = this.nodes.length;
    const tint = this.scene.notes.get("aTint");
    const nv = this.scene.notes.get("aVis");
    const now = this.now();
    for (let i = 0; i < n; i++) {
      const node = this.nodes[i];
      const c = restingColour(node, this.style?.tint(node) ?? null);
      tint.set(c, 3 * i);
      this.tints.set(c, 3 * i);
      const v = this.style ? (this.style.visible(node) ? 1 : 0) : 1;
      if (!fading) nv.set([LONG_AGO, v], 2 * i);
      else if (v !== this.vis[i]) nv.set([this.animate ? now : LONG_AGO, v], 2 * i);
      this.vis[i] = v;
    }
    const lv = this.scene.links.get("aVis");
    for (let k = 0; k < this.links.length / 2; k++) {
      const v = this.vis[this.links[2 * k]] && this.vis[this.links[2 * k + 1]] ? 1 : 0;
      if (!fading || lv[2 * k + 1] !== v) lv.set([fading && this.animate ? now : LONG_AGO, v], 2 * k);
    }
    this.scene.notes.mark("aTint");
    this.scene.notes.mark("aVis");
    this.scene.links.mark("aVis");
    if (fading) this.effectsEnd = Math.max(this.effectsEnd, now + 0.3);
    this.gridStale = true;
  }

  setTheme(kind: "light" | "dark"): void {
    this.light = kind === "light";
    const css = getComputedStyle(this.container);
    this.background = css.getPropertyValue("--graph-bg").trim() || css.getPropertyValue("--bg").trim() || (this.light ? "#ffffff" : "#0a0a0a");
    this.scene.setTheme(this.light, cssRgb(this.background));
    this.labels.setTheme(this.light, this.background);
    this.request();
  }

  setLayers(layers: Layers): void {
    this.scene.layers = layers;
    // For tests: the layers drawn from the next frame on.
    this.container.dataset.layers = (Object.keys(layers) as (keyof Layers)[]).filter((k) => layers[k]).join(" ");
    if (!layers.notes) this.hover = -1;
    this.request();
  }

  // Whether frames drawn while the graph moves use at most one device pixel per CSS pixel.
  private motionRes = true;
  setMotionRes(on: boolean): void {
    this.motionRes = on;
    this.request();
  }

  // --- Active note, hover, highlight -------------------------------------------------------

  private activeId: string | null = null;
  setActive(id: string | null): void {
    this.activeId = id;
    this.setActiveIndex(id === null ? -1 : (this.index.get(id) ?? -1), true);
  }

  private setActiveIndex(i: number, move: boolean): void {
    if (i === this.active) return;
    const s = this.shared;
    s.uPrevActive = this.active;
    s.uActive = i;
    s.uActiveSince = this.now();
    this.active = i;
    this.effectsEnd = Math.max(this.effectsEnd, this.now() + 0.6);
    if (move && i >= 0 && this.vis[i] && this.state === "rest") {
      const [x, y] = this.toScreen(i);
      if (x < 24 || y < 24 || x > this.width - 24 || y > this.height - 24) this.moveTo(this.positions[2 * i], this.positions[2 * i + 1], this.zoom, this.animate ? 0.6 : 0);
    }
    this.request();
  }

  highlight(id: string | null): void {
    this.highlighted = id === null ? -1 : (this.index.get(id) ?? -1);
    this.setShownHover();
  }

  private setShownHover(): void {
    const next = this.hover >= 0 ? this.hover : this.highlighted;
    if (next === this.shownHover) return;
    const s = this.shared;
    const t = this.now();
    const amount =
      this.shownHover === s.uHover ? smoothstep(0, 0.14, t - s.uHoverSince) : this.shownHover === s.uPrevHover ? s.uPrevAmount * (1 - smoothstep(0, 0.22, t - s.uHoverSince)) : 0;
    s.uPrevHover = this.shownHover;
    s.uPrevAmount = amount;
    s.uHover = next;
    s.uHoverSince = t;
    this.shownHover = next;
    this.effectsEnd = Math.max(this.effectsEnd, t + 0.27);
    this.container.dataset.hover = next >= 0 ? this.ids[next] : "";
    this.request();
  }

  // --- Camera ----------------------------------------------------------------------------

  private toScreen(i: number): [number, number] {
    return [(this.positions[2 * i] - this.cx) * this.zoom + this.width / 2, this.height / 2 - (this.positions[2 * i + 1] - this.cy) * this.zoom];
  }

  private toWorld(px: number, py: number): [number, number] {
    return [this.cx + (px - this.width / 2) / this.zoom, this.cy - (py - this.height / 2) / this.zoom];
  }

  private moveTo(x: number, y: number, zoom: number, duration: number): void {
    zoom = clamp(zoom, 0.02, 12);
    this.anchor = null;
    if (duration <= 0) {
      this.tween = null;
      this.cx = x;
      this.cy = y;
      this.zoom = this.zoomTarget = zoom;
    } else this.tween = { from: [this.cx, this.cy, this.zoom], to: [x, y, zoom], start: this.now(), duration };
    this.request();
  }

  private visibleIndices(): number[] {
    const shown = this.byDegree.filter((i) => this.vis[i]);
    return shown.length ? shown : this.byDegree;
  }

  private frameAll(duration: number): void {
    if (!this.nodes.length) return;
    this.framed = true;
    const focus = this.options.around?.centre ?? this.focus;
    const f = focus === null || focus === undefined ? undefined : this.index.get(focus);
    const list = this.visibleIndices();
    if (f !== undefined) {
      const fx = this.positions[2 * f];
      const fy = this.positions[2 * f + 1];
      let ex = 0, ey = 0;
      for (const i of list) {
        ex = Math.max(ex, Math.abs(this.positions[2 * i] - fx));
        ey = Math.max(ey, Math.abs(this.positions[2 * i + 1] - fy));
      }
      this.moveTo(fx, fy, Math.min(this.width / (2 * ex + 60), this.height / (2 * ey + 60)), duration);
      return;
    }
    const b = this.boxOf(list);
    this.moveTo((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2, Math.min(this.width / (b.x1 - b.x0 + 60), this.height / (b.y1 - b.y0 + 60)), duration);
  }

  private boxOf(list: number[]) {
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (const i of list) {
      x0 = Math.min(x0, this.positions[2 * i]);
      x1 = Math.max(x1, this.positions[2 * i]);
      y0 = Math.min(y0, this.positions[2 * i + 1]);
      y1 = Math.max(y1, this.positions[2 * i + 1]);
    }
    return { x0, y0, x1, y1 };
  }

  setFocus(id: string | null): void {
    this.focus = id;
    this.checkFocus();
  }

  private checkedFocus: string | null = null;
  private checkFocus(): void {
    const id = this.focus;
    if (id === this.checkedFocus) return;
    if (id === null || !this.index.has(id) || !this.framed) return;
    this.checkedFocus = id;
    this.userMoved = false;
    this.frameAll(this.animate ? 0.7 : 0);
  }

  private stepCamera(t: number, dt: number): boolean {
    if (this.tween) {
      const w = this.tween;
      const u = Math.min((t - w.start) / w.duration, 1);
      const e = easeInOut(u);
      this.cx = w.from[0] + (w.to[0] - w.from[0]) * e;
      this.cy = w.from[1] + (w.to[1] - w.from[1]) * e;
      this.zoom = this.zoomTarget = w.from[2] * (w.to[2] / w.from[2]) ** e;
      if (u >= 1) this.tween = null;
      return true;
    }
    if (Math.abs(this.zoomTarget / this.zoom - 1) > 0.001) {
      const next = this.zoom * (this.zoomTarget / this.zoom) ** (1 - Math.exp(-14 * dt));
      this.zoom = Math.abs(this.zoomTarget / next - 1) > 0.001 ? next : this.zoomTarget;
      if (this.anchor) {
        // The world point under the wheel stays under the pointer.
        this.cx = this.anchor.wx - (this.anchor.px - this.width / 2) / this.zoom;
        this.cy = this.anchor.wy + (this.anchor.py - this.height / 2) / this.zoom;
      }
      return true;
    }
    this.anchor = null;
    return false;
  }

  // --- Input -----------------------------------------------------------------------------

  private pick(px: number, py: number, radius: number): number {
    if (!this.scene.layers.notes) return -1;
    if (this.gridStale) {
      this.grid.clear();
      for (let i = 0; i < this.nodes.length; i++) {
        const k = (Math.floor(this.positions[2 * i] / 40) + 32768) * 65536 + (Math.floor(this.positions[2 * i + 1] / 40) + 32768);
        const cell = this.grid.get(k);
        if (cell) cell.push(i);
        else this.grid.set(k, [i]);
      }
      this.gridStale = false;
    }
    const [wx, wy] = this.toWorld(px, py);
    const reach = Math.max((radius + 2) / this.zoom, 4);
    const t = this.now();
    let best = -1;
    let bestD = Infinity;
    for (let gx = Math.floor((wx - reach) / 40); gx <= Math.floor((wx + reach) / 40); gx++)
      for (let gy = Math.floor((wy - reach) / 40); gy <= Math.floor((wy + reach) / 40); gy++)
        for (const i of this.grid.get((gx + 32768) * 65536 + (gy + 32768)) ?? []) {
          if (!this.vis[i] || t - this.born[i] < 0.275) continue;
          const d = Math.hypot(this.positions[2 * i] - wx, this.positions[2 * i + 1] - wy);
          if (d <= Math.max(1.4 * this.sizes[i], radius / this.zoom) && d < bestD) {
            best = i;
            bestD = d;
          }
        }
    return best;
  }

  private local(e: PointerEvent | WheelEvent): [number, number] {
    const r = this.scene.canvas.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  }

  private onDown = (e: PointerEvent) => {
    if (e.button !== 0) return;
    const [x, y] = this.local(e);
    this.scene.canvas.setPointerCapture?.(e.pointerId);
    this.drag = { x, y, moved: false, button: e.button, id: e.pointerId };
    if (e.pointerType !== "mouse") {
      this.hover = this.pick(x, y, 20);
      this.setShownHover();
    }
  };

  private onMove = (e: PointerEvent) => {
    const [x, y] = this.local(e);
    const d = this.drag;
    if (d) {
      if (!d.moved && Math.hypot(x - d.x, y - d.y) < 4) return;
      if (!d.moved) {
        d.moved = true;
        this.userMoved = true;
        this.tween = null;
        this.scene.canvas.style.cursor = "grabbing";
      }
      this.cx -= (x - d.x) / this.zoom;
      this.cy += (y - d.y) / this.zoom;
      d.x = x;
      d.y = y;
      this.movingUntil = this.now() + 0.15;
      this.request();
      return;
    }
    this.hover = this.pick(x, y, 7);
    this.setShownHover();
    this.scene.canvas.style.cursor = this.hover >= 0 ? "pointer" : "";
  };

  private onUp = (e: PointerEvent) => {
    const d = this.drag;
    this.drag = null;
    this.scene.canvas.style.cursor = this.hover >= 0 ? "pointer" : "";
    if (d && !d.moved && e.type === "pointerup" && d.button === 0 && this.shownHover >= 0 && this.hover >= 0) this.options.click(this.ids[this.hover]);
  };

  private onLeave = () => {
    if (this.drag) return;
    this.hover = -1;
    this.setShownHover();
  };

  private onWheel = (e: WheelEvent) => {
    e.preventDefault();
    let delta = e.deltaY * (e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? 400 : 1);
    if (e.ctrlKey) delta *= 4;
    const [x, y] = this.local(e);
    const [wx, wy] = this.toWorld(x, y);
    this.tween = null;
    this.anchor = { px: x, py: y, wx, wy };
    this.zoomTarget = clamp(this.zoomTarget * Math.exp(-0.0016 * delta), 0.02, 12);
    this.userMoved = true;
    this.request();
  };

  // --- Context loss ----------------------------------------------------------------------

  private onLost = (e: Event) => {
    e.preventDefault();
    const wait = () => {
      clearTimeout(this.lostTimer);
      this.lostTimer = window.setTimeout(() => !this.disposed && this.options.contextLost(), 1500);
    };
    if (document.visibilityState === "visible") wait();
    else document.addEventListener("visibilitychange", wait, { once: true });
  };

  // The drawing's programs and buffers are gone with the old context: a fresh engine draws anew.
  private onRestored = () => {
    clearTimeout(this.lostTimer);
    if (!this.disposed) this.options.contextLost();
  };

  // --- Answer trace ----------------------------------------------------------------------

  play(trace: TraceStep[], opts: { extend: boolean; reducedMotion: boolean }): void {
    const reduced = opts.reducedMotion || !this.animate;
    const now = this.now();
    const extending = opts.extend && this.state === "lit" && this.origin !== null;
    const usable = (id: string) => {
      const i = this.index.get(id);
      return i !== undefined && !!this.vis[i];
    };
    let s: number;
    const newSparks: Spark[] = [];
    if (!extending) {
      this.fire.clear();
      this.walks.clear();
      this.sparks = [];
      this.origin = null;
      let best: TraceStep | null = null;
      for (const step of trace) if (usable(step.to) && !step.via && (!best || step.strength > best.strength)) best = step;
      this.origin = best?.to ?? null;
      s = reduced ? now - 10 : now + 0.55;
      if (this.origin) {
        this.fire.set(this.origin, { time: s, strength: best!.strength, via: false });
        if (!reduced) this.announce(this.origin, null, s, best!.strength, false);
      }
      this.shared.uIgnite = s;
    } else s = reduced ? now - 10 : now + 0.05;
    let leaps = 0;
    let end = s;
    for (const step of trace) {
      if (!usable(step.to)) continue;
      const lit = this.fire.get(step.to);
      if (extending && lit) {
        lit.strength = step.strength;
        lit.via = lit.via && step.via;
        continue;
      }
      if (step.to === this.origin) continue;
      const to = this.index.get(step.to)!;
      const fromLit = step.from !== null ? this.fire.get(step.from) : undefined;
      const from = fromLit ? this.index.get(step.from!)! : this.origin !== null ? this.index.get(this.origin)! : -1;
      const dist = from >= 0 ? Math.hypot(this.positions[2 * to] - this.positions[2 * from], this.positions[2 * to + 1] - this.positions[2 * from + 1]) : 0;
      let start: number;
      let duration: number;
      if (fromLit) {
        start = Math.max(fromLit.time, s) + 0.04;
        duration = 0.16 + 0.22 * Math.min(dist / (2.5 * this.medianEdge), 1);
        const k = this.linkIndex(from, to);
        if (k >= 0) this.walks.set(k, [reduced ? now - 10 : start, duration, this.links[2 * k] === from ? 1 : 0]);
        else if (!reduced) newSparks.push({ from: this.pos(from), to: this.pos(to), start, duration, arc: false });
      } else {
        start = s + 0.06 + 0.08 * leaps++;
        duration = 0.24 + 0.3 * Math.min(dist / (8 * this.medianEdge), 1);
        if (!reduced && from >= 0) newSparks.push({ from: this.pos(from), to: this.pos(to), start, duration, arc: true });
      }
      const arrival = reduced ? now - 10 : start + duration;
      if (!lit && !reduced) this.announce(step.to, from >= 0 ? this.pos(from) : null, arrival, step.strength, step.via);
      if (!lit || lit.strength < step.strength) this.fire.set(step.to, { time: lit?.time ?? arrival, strength: step.strength, via: step.via });
      end = Math.max(end, start + duration);
    }
    this.sparks = extending ? [...this.sparks, ...newSparks] : newSparks;
    this.state = this.fire.size ? "lit" : "rest";
    this.shared.uFade = 1e9;
    this.effectsEnd = Math.max(extending ? this.effectsEnd : 0, end + 1.5, now);
    this.labelsMoveUntil = Math.max(extending ? this.labelsMoveUntil : 0, end + 0.05);
    this.writeFire();
    if (!extending) this.framedLit = false;
    if (this.fire.size && (!extending || newSparks.length)) this.flyToLit(reduced ? 0 : 0.9);
    this.request();
  }

  private pos(i: number): [number, number] {
    return [this.positions[2 * i], this.positions[2 * i + 1]];
  }

  private linkIndex(a: number, b: number): number {
    for (let k = 0; k < this.links.length / 2; k++) {
      const x = this.links[2 * k];
      const y = this.links[2 * k + 1];
      if ((x === a && y === b) || (x === b && y === a)) return k;
    }
    return -1;
  }

  private announce(id: string, _from: [number, number] | null, time: number, strength: number, via: boolean): void {
    this.options.fire(id, Math.max(time - this.now(), 0), strength, via);
  }

  private writeFire(): void {
    const n = this.nodes.length;
    const fire = this.scene.notes.get("aFire");
    fire.fill(-1);
    for (let i = 0; i < n; i++) fire[3 * i + 1] = fire[3 * i + 2] = 0;
    const ripples: number[] = [];
    for (const [id, f] of this.fire) {
      const i = this.index.get(id);
      if (i === undefined) continue;
      fire.set([f.time, f.strength, f.via ? 1 : 0], 3 * i);
      if (!f.via && this.vis[i] && f.time > this.now() - 5) ripples.push(i);
    }
    this.scene.notes.mark("aFire");
    this.shared.uOrigin = this.origin !== null ? (this.index.get(this.origin) ?? -1) : -1;
    const r = this.scene.ripples;
    r.resize(ripples.length);
    ripples.forEach((i, k) => {
      const f = this.fire.get(this.ids[i])!;
      r.get("aPos").set(this.pos(i), 2 * k);
      r.get("aSize")[k] = this.sizes[i];
      r.get("aFire").set([f.time, f.strength, i], 3 * k);
      r.get("aTint").set(this.tints.subarray(3 * i, 3 * i + 3), 3 * k);
    });
    const sp = this.scene.sparks;
    sp.resize(this.sparks.length * 18);
    this.sparks.forEach((p, k) => {
      for (let j = 0; j < 18; j++) {
        const at = k * 18 + j;
        sp.get("aPath").set([...p.from, ...p.to], 4 * at);
        sp.get("aTimes").set([p.start, p.duration, p.arc ? 1 : 0], 3 * at);
        sp.get("aLag")[at] = j / 17;
      }
    });
    const walk = this.scene.links.get("aWalk");
    for (let k = 0; k < this.links.length / 2; k++) walk.set(this.walks.get(k) ?? [-1, 0, 0], 3 * k);
    this.scene.links.mark("aWalk");
    this.container.dataset.lit = JSON.stringify([...this.fire.keys()]);
  }

  private flyToLit(duration: number): void {
    const list = [...this.fire.keys()].map((id) => this.index.get(id)!).filter((i) => i !== undefined);
    if (!list.length) return;
    this.framedLit = true;
    const b = this.boxOf(list);
    const w = b.x1 - b.x0;
    const hgt = b.y1 - b.y0;
    const zoom = clamp(Math.min((0.7 * this.width) / (w + 40), (0.36 * this.height) / (hgt + 40), 1.8 * this.zoom, 3), 0.02, 12);
    this.moveTo((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2 - (0.24 * this.height) / zoom, zoom, duration);
  }

  clear(): void {
    this.framedLit = false;
    if (this.state !== "lit") return;
    const now = this.now();
    this.state = "fading";
    this.shared.uFade = now;
    this.fadeEnd = now + 0.6;
    this.container.dataset.lit = "[]";
    this.request();
  }

  private endFade(): void {
    this.fire.clear();
    this.origin = null;
    this.sparks = [];
    this.walks.clear();
    this.state = "rest";
    this.writeFire();
    this.shared.uFade = 1e9;
  }

  // --- Frames ----------------------------------------------------------------------------

  private resize(): void {
    const parent = this.container.parentElement;
    if (!parent) return;
    const r = parent.getBoundingClientRect();
    this.width = Math.max(1, Math.round(r.width));
    this.height = Math.max(1, Math.round(r.height));
    this.ratio = Math.min(window.devicePixelRatio || 1, 2);
    this.scene.setSize(this.width, this.height, this.ratio);
    this.labels.resize(this.width, this.height, this.ratio);
    this.sized = this.width > 1 && this.height > 1;
    if (this.sized && !this.framed && this.nodes.length) this.frameAll(0);
    this.request();
  }

  request(): void {
    if (this.raf || this.disposed) return;
    this.raf = requestAnimationFrame(this.frame);
  }

  private frame = () => {
    this.raf = 0;
    if (this.disposed || this.scene.gl.isContextLost()) return;
    const t = this.now();
    const dt = Math.min(t - this.last, 0.05);
    this.last = t;
    const moved = this.stepCamera(t, dt);
    if (this.state === "fading" && t >= this.fadeEnd) this.endFade();
    const lowered = moved || t < this.movingUntil || t < this.growthEnd;
    const ratio = lowered && this.motionRes ? Math.min(this.ratio, 1) : this.ratio;
    this.scene.setSize(this.width, this.height, ratio);
    const s = this.shared;
    s.uViewport = [this.width, this.height];
    s.uCentre = [this.cx, this.cy];
    s.uZoom = this.zoom;
    s.uTime = t;
    s.uDpr = ratio;
    s.uLight = this.light ? 1 : 0;
    s.uGlow = !this.light && this.scene.layers.effects ? 1 : 0;
    this.density();
    this.scene.render(s);
    this.drawLabels(t);
    this.container.dataset.frames = String(Number(this.container.dataset.frames ?? 0) + 1);
    this.showRest(t);
    if (moved || lowered || this.state !== "rest" || t < this.effectsEnd || t < this.labelsMoveUntil) this.request();
  };

  private density(): void {
    const area = this.width * this.height;
    const b = this.bounds;
    const [vx0, vy1] = this.toWorld(0, 0);
    const [vx1, vy0] = this.toWorld(this.width, this.height);
    const bw = Math.max(b.x1 - b.x0, 1e-6);
    const bh = Math.max(b.y1 - b.y0, 1e-6);
    const part = clamp(((Math.min(b.x1, vx1) - Math.max(b.x0, vx0)) / bw) * ((Math.min(b.y1, vy1) - Math.max(b.y0, vy0)) / bh), 0, 1);
    let notes = 0;
    for (let i = 0; i < this.vis.length; i++) notes += this.vis[i];
    const disc = 3.2 * Math.max(this.meanSize * this.zoom, 1.3);
    const f = (part * notes * Math.PI * disc * disc) / area;
    this.shared.uNoteGain = f > 0 ? clamp(0.3 / f, 0.3, 1) : 1;
    let links = 0;
    for (let k = 0; k < this.links.length / 2; k++) if (this.vis[this.links[2 * k]] && this.vis[this.links[2 * k + 1]]) links++;
    const m = (links * part * this.medianEdge * this.zoom) / area;
    this.shared.uLinkAlpha = m > 0 ? clamp(0.006 / m, 0.025, 0.16) : 0.16;
  }

  private drawLabels(t: number): void {
    if (!this.scene.layers.labels) {
      if (this.labels.shown.length) this.labels.clear();
      this.container.dataset.labels = "0";
      return;
    }
    const lit = [];
    for (const [id, f] of this.fire) {
      const i = this.index.get(id);
      if (i !== undefined) lit.push({ index: i, ...f });
    }
    this.labels.draw(t, {
      view: [this.cx, this.cy, this.zoom],
      positions: this.positions,
      still: t >= this.effectsEnd && t >= this.labelsMoveUntil && t >= this.growthEnd && this.state !== "fading",
      hover: this.hover,
      highlighted: this.highlighted,
      active: this.active,
      lit,
      fade: this.state === "fading" ? clamp(1 - (t - this.shared.uFade) / 0.55, 0, 1) : 1,
    });
    this.container.dataset.labels = String(this.labels.shown.length);
  }

  // Notes that may carry a label without being focused, most important first: those of the
  // card's label set, else the largest on screen (by degree, while drawn 7 px or more, or all
  // once zoomed in far).
  private quietLabels(): { order: number[]; count: number } {
    const around = this.options.around;
    if (around) {
      const order = this.byDegree.filter((i) => around.labelled.has(this.ids[i]));
      return { order, count: order.length };
    }
    let count = this.zoom >= 2.4 ? this.byDegree.length : 0;
    while (count < this.byDegree.length && this.sizes[this.byDegree[count]] * this.zoom >= 7) count++;
    return { order: this.byDegree, count };
  }

  // For tests and the benchmark: the note at `path` and where it is on screen (CSS px of the
  // canvas).
  locate(path: string): { id: string; x: number; y: number } | null {
    const i = this.nodes.findIndex((n) => n.path === path);
    if (i < 0) return null;
    const [x, y] = this.toScreen(i);
    return { id: this.ids[i], x, y };
  }

  dispose(): void {
    this.disposed = true;
    cancelAnimationFrame(this.raf);
    clearTimeout(this.lostTimer);
    this.saveLayout();
    this.resizer.disconnect();
    this.leaveJob?.();
    this.leaveJob = null;
    this.scene.dispose();
    this.labels.dispose();
    this.container.remove();
  }
}

// A CSS colour as linear 0..1 channels (the drawing sends values to the screen as they are).
function cssRgb(colour: string): [number, number, number] {
  const c = document.createElement("canvas").getContext("2d");
  if (!c) return [0.039, 0.039, 0.039];
  c.fillStyle = colour;
  const v = String(c.fillStyle);
  if (v.startsWith("#")) {
    const n = parseInt(v.slice(1, 7), 16);
    return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255];
  }
  const m = v.match(/[\d.]+/g)?.map(Number) ?? [10, 10, 10];
  return [m[0] / 255, m[1] / 255, m[2] / 255];
}
