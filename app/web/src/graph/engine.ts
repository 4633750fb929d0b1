// The memory graph's engine: takes the graph in (sizes, colours, visibility, placement, groups),
// runs the layout on the worker, keeps the camera (flat, or in space with orbit, intro and idle
// rotation), answers the pointer (pan or orbit, zoom, hover, click), plays an answer's trace with
// its sparks, jolts and camera shots, glides notes into a regrouped layout, fades out notes that
// left the graph, saves the layout and draws frames only while something changes.
import type { GraphEdge, GraphNode, TraceStep } from "../bridge/facade";
import { readStorage, writeStorage } from "../state/persist";
import { answerShot, clamp, facing, fitZoom, GraphCamera, MAX_ZOOM, MIN_ZOOM, type Angles, type Seen, type Vec3 } from "./camera";
import { frameWait, lastKeyAt } from "./frameBudget";
import { LONG_AGO, planGrowth } from "./growth";
import { layoutJob, layoutKey } from "./jobs";
import { LabelLayer } from "./labels";
import { keptLinks, median, noteSize, place, restingColour } from "./model";
import { Glide, joltDirection, Shocks } from "./motion";
import { planPlay, type Firing, type Lit, type Spark } from "./playback";
import { GraphScene, sharedDefaults, type Layers, type Shared } from "./scene";
import { autoOrbitSpeed, type GraphStyle } from "./settings";
import type { LayoutUpdate } from "./simulation";
import { LARGE_GRAPH, MOVING_LINKS } from "./still";

export type EngineOptions = {
  layoutKey: string | null;
  dims: 2 | 3;
  click: (id: string) => void;
  fire: (id: string, delay: number, strength: number, via: boolean) => void;
  contextLost: () => void;
  around?: { centre: string; labelled: Set<string> };
  focus?: string | null;
  settled?: () => void;
};

const smoothstep = (e0: number, e1: number, x: number) => {
  const t = Math.min(Math.max((x - e0) / (e1 - e0), 0), 1);
  return t * t * (3 - 2 * t);
};

export class GraphEngine {
  readonly container: HTMLDivElement;
  readonly dims: 2 | 3;
  private scene: GraphScene;
  private labels: LabelLayer;
  private cam: GraphCamera;
  private started = performance.now();
  private raf = 0;
  private last = 0;
  private covered = false;
  private wanted = false;
  // Frame pacing (see frameBudget): what the last frame cost, its drawing included, when it
  // ended (performance.now() ms), whether it is still being drawn, and a frame put off.
  private cost = 0;
  private lastEnd = -Infinity;
  private stillFrames = 0; // frames that showed the still picture
  private drawing = false;
  private drawn = new MessageChannel();
  private putOff = 0;
  private animating = false; // a frame was asked of the animation loop
  private disposed = false;
  private resizer: ResizeObserver;
  private width = 1;
  private height = 1;
  private ratio = 1;
  private sized = false;

  // The live notes (the current graph); departing notes follow them in every per-note array
  // until they have faded out.
  nodes: GraphNode[] = [];
  private departing: GraphNode[] = [];
  private ids: string[] = [];
  private index = new Map<string, number>(); // live notes only
  links: number[] = []; // live links first, then the departing ones
  private liveLinks = 0;
  private adjacency: number[][] = []; // per note, its links
  private positions: Float32Array = new Float32Array(0);
  private sizes: Float32Array = new Float32Array(0);
  private tints: Float32Array = new Float32Array(0);
  private byDegree: number[] = [];
  private vis: Uint8Array = new Uint8Array(0);
  private shownNotes = 0; // visible notes and links, for the resting density
  private shownLinks = 0;
  private born: Float64Array = new Float64Array(0);
  private medianEdge = 30;
  private meanSize = 3;
  private maxSize = 3;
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
  private layoutMovesUntil = 0; // the layout's positions, apart from a drag of the view
  private lowUntil = 0;
  private framed = false;
  private userMoved = false;
  private framedLit = false;
  private leaveJob: (() => void) | null = null;
  private glide: Glide | null = null;
  private shocks: Shocks;
  private gridStale = true;
  private grid = new Map<number, number[]>();
  private focus: string | null = null;
  private seen: Seen = { x: 0, y: 0, scale: 0, depth: 0, behind: false };

  // Pointer and idle rotation.
  private drag: { x: number; y: number; moved: boolean; button: number; id: number } | null = null;
  private pointer: { x: number; y: number } | null = null; // over the canvas
  private lastInput = -1e9;
  private drift = 0;
  private hover = -1;
  private highlighted = -1;
  private shownHover = -1;
  private active = -1;
  private shared: Shared = sharedDefaults();

  // Answer trace.
  private fire = new Map<string, Lit>();
  private origin: string | null = null;
  private state: "rest" | "lit" | "fading" = "rest";
  private fadeEnd = 0;
  private sparks: Spark[] = [];
  private walks = new Map<number, [number, number, number]>();
  private labelsMoveUntil = 0;
  private lostTimer = 0;

  constructor(parent: HTMLElement, private options: EngineOptions) {
    this.dims = options.dims;
    this.cam = new GraphCamera(this.dims);
    this.shocks = new Shocks(this.dims);
    this.container = document.createElement("div");
    this.container.className = "graph";
    this.container.dataset.dims = String(this.dims);
    parent.appendChild(this.container);
    this.scene = new GraphScene(this.container, this.dims);
    this.labels = new LabelLayer(this.container, !!options.around, () => this.request(), {
      at: (i, out) => {
        const p = this.project(i);
        if (p.behind) return false;
        out[0] = p.x;
        out[1] = p.y;
        out[2] = p.scale;
        out[3] = this.labelCue(p);
        return true;
      },
      present: (i, t) => this.present(i, t),
      size: (i) => this.sizes[i],
      tint: (i) => this.tints.subarray(3 * i, 3 * i + 3),
      quiet: () => this.quietLabels(),
    });
    this.focus = options.focus ?? null;
    lastKeyAt();
    this.drawn.port1.onmessage = (e: MessageEvent<number>) => this.frameDrawn(e.data);
    const c = this.scene.canvas;
    c.addEventListener("pointerdown", this.onDown);
    c.addEventListener("pointermove", this.onMove);
    c.addEventListener("pointerup", this.onUp);
    c.addEventListener("pointercancel", this.onUp);
    c.addEventListener("pointerleave", this.onLeave);
    c.addEventListener("wheel", this.onWheel, { passive: false });
    c.addEventListener("dblclick", this.onDoubleClick);
    c.addEventListener("contextmenu", this.onContextMenu);
    c.addEventListener("webglcontextlost", this.onLost);
    c.addEventListener("webglcontextrestored", this.onRestored);
    // The first frame wears the page's theme. The view's own call may come after it, and the web
    // view can go on showing that first frame even once a second is drawn (an empty graph draws
    // no more): a dark pane in a light window.
    this.wear(document.documentElement.dataset.theme === "light" ? "light" : "dark");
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

  private get live(): number {
    return this.nodes.length;
  }

  // Note i's position (dims values).
  private at(i: number): number[] {
    const d = this.dims;
    return Array.from(this.positions.subarray(d * i, d * i + d));
  }

  private at3(i: number, from: Float32Array = this.positions): Vec3 {
    const d = this.dims;
    return [from[d * i], from[d * i + 1], d === 3 ? from[d * i + 2] : 0];
  }

  // Where note i shows; the result is reused by the next call.
  private project(i: number): Seen {
    const d = this.dims;
    const p = this.positions;
    return this.cam.project(p[d * i], p[d * i + 1], d === 3 ? p[d * i + 2] : 0, this.seen);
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
      this.labels.setGraph(this.labelNotes());
      this.checkFocus();
      return;
    }
    this.lastEdges = edges;
    this.settleMotion();
    const dims = this.dims;
    const remembered = new Map<string, number[]>();
    for (let i = 0; i < this.live; i++) remembered.set(this.ids[i], this.at(i));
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
    const previousBirths = this.live ? new Map(this.ids.slice(0, this.live).map((id, i) => [id, this.born[i]])) : null;
    // Notes that left the graph stay behind the new ones to fade out, with their links.
    const incoming = new Set(nodes.map((x) => x.id));
    const leaving = this.framed && this.animate ? this.nodes.map((_, i) => i).filter((i) => !incoming.has(this.ids[i])) : [];
    const old = { ids: this.ids, positions: this.positions, sizes: this.sizes, links: this.links.slice(0, 2 * this.liveLinks), nodes: this.nodes };
    this.nodes = nodes;
    this.departing = leaving.map((i) => old.nodes[i]);
    const live = nodes.length;
    const n = live + leaving.length;
    this.ids = [...nodes.map((x) => x.id), ...this.departing.map((x) => x.id)];
    this.index = new Map(nodes.map((x, i) => [x.id, i]));
    this.links = keptLinks(this.index, edges);
    this.liveLinks = this.links.length / 2;
    const oldToNew = new Map<number, number>();
    leaving.forEach((i, k) => oldToNew.set(i, live + k));
    for (let k = 0; k < old.links.length; k += 2) {
      const a = old.links[k];
      const b = old.links[k + 1];
      if (!oldToNew.has(a) && !oldToNew.has(b)) continue;
      const na = oldToNew.get(a) ?? this.index.get(old.ids[a]);
      const nb = oldToNew.get(b) ?? this.index.get(old.ids[b]);
      if (na !== undefined && nb !== undefined) this.links.push(na, nb);
    }
    this.positions = new Float32Array(dims * n);
    const placed = new Uint8Array(n);
    const pinned = new Uint8Array(live);
    for (let i = 0; i < live; i++) {
      const r = remembered.get(this.ids[i]);
      const s = saved?.[this.ids[i]];
      if (r) {
        this.positions.set(r, dims * i);
        placed[i] = pinned[i] = 1;
      } else if (Array.isArray(s) && s.length >= dims && s.slice(0, dims).every((v) => typeof v === "number" && Number.isFinite(v))) {
        this.positions.set(s.slice(0, dims), dims * i);
        placed[i] = 1;
        pinned[i] = sameMode ? 1 : 0;
      }
    }
    leaving.forEach((i, k) => {
      this.positions.set(old.positions.subarray(dims * i, dims * i + dims), dims * (live + k));
      placed[live + k] = 1;
    });
    const degree = nodes.map((x) => x.degree);
    place(this.ids.slice(0, live), degree, this.links.slice(0, 2 * this.liveLinks), this.positions, placed, dims);
    this.sizes = new Float32Array(n);
    degree.forEach((d, i) => (this.sizes[i] = noteSize(d)));
    leaving.forEach((i, k) => (this.sizes[live + k] = old.sizes[i]));
    this.byDegree = Array.from({ length: live }, (_, i) => i).sort((a, b) => degree[b] - degree[a] || a - b);
    this.meanSize = live ? this.sizes.subarray(0, live).reduce((a, b) => a + b, 0) / live : 3;
    this.maxSize = this.sizes.reduce((a, b) => Math.max(a, b), 0);
    this.adjacency = Array.from({ length: n }, () => []);
    for (let k = 0; k < this.links.length / 2; k++) {
      this.adjacency[this.links[2 * k]].push(k);
      this.adjacency[this.links[2 * k + 1]].push(k);
    }
    this.scene.setGraph(this.positions, this.sizes, this.links);
    this.labels.setGraph(this.labelNotes());
    this.vis = new Uint8Array(n);
    this.tints = new Float32Array(3 * n);
    this.writeStyle(false);
    const now = this.now();
    this.born = new Float64Array(n).fill(LONG_AGO);
    this.growthEnd = 0;
    if (this.animate) {
      const g = planGrowth(this.ids.slice(0, live), degree, this.links.slice(0, 2 * this.liveLinks), now, previousBirths);
      this.born.set(g.born);
      this.scene.notes.get("aBorn").set(g.born);
      this.scene.notes.mark("aBorn");
      const growth = this.scene.links.get("aGrowth");
      for (let k = 0; k < g.linkStart.length; k++) growth.set([g.linkStart[k], g.linkDuration[k], g.fromSource[k]], 3 * k);
      this.scene.links.mark("aGrowth");
      this.growthEnd = g.end ?? 0;
    }
    this.syncPositions();
    if (this.state !== "rest") this.writeFire();
    this.hover = this.highlighted = -1;
    this.setShownHover();
    this.setActiveIndex(this.activeId === null ? -1 : (this.index.get(this.activeId) ?? -1), false);
    if (!this.framed && live && this.sized) this.firstFrame();
    this.effectsEnd = Math.max(this.effectsEnd, this.growthEnd, leaving.length ? now + 0.3 : 0);
    this.checkFocus();
    this.leaveJob?.();
    this.leaveJob = null;
    this.mode = this.currentMode();
    this.keyGroups = this.groupsOf();
    if (pinned.some((p) => !p)) this.startLayout(pinned, 1);
    else this.settle();
    this.request();
  }

  lastEdges: GraphEdge[] = [];
  private sameEdges(edges: GraphEdge[]): boolean {
    const a = this.lastEdges;
    return a.length === edges.length && edges.every((e, i) => e.source === a[i].source && e.target === a[i].target);
  }

  // The notes the labels name, by index: the live ones, then those leaving.
  private labelNotes(): GraphNode[] {
    return [...this.nodes, ...this.departing];
  }

  private currentMode(): string {
    return this.options.around ? "none" : (this.style?.groupBy ?? "none");
  }

  // Each live note's group number by its key, in order of first appearance; -1 without a key.
  private groupsOf(mode = this.mode): Int32Array {
    const out = new Int32Array(this.live).fill(-1);
    if (mode === "none" || !this.style) return out;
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
    const n = this.live;
    const dims = this.dims;
    const edges = Uint32Array.from(this.links.slice(0, 2 * this.liveLinks));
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
    const key = layoutKey(`${this.options.layoutKey ?? ""}|${this.mode}`, this.ids.slice(0, n), edges);
    const save = this.options.layoutKey !== null;
    const from = this.glide ? this.glide.targets : this.positions;
    this.leaveJob = layoutJob(
      key,
      {
        dims,
        positions: Float32Array.from(from.subarray(0, dims * n)),
        pinned: Uint8Array.from(pinned),
        edges,
        sizes: Float32Array.from(this.sizes.subarray(0, n)),
        groups: this.mode === "none" ? undefined : Int32Array.from(this.keyGroups),
        tags,
        alpha,
      },
      (u, first) => this.onLayout(u, first && save),
    );
  }

  private onLayout(u: LayoutUpdate, save: boolean): void {
    if (this.disposed || u.positions.length !== this.live * this.dims) return;
    if (this.glide) this.glide.targets = u.positions;
    else {
      this.positions.set(u.positions);
      this.shocks.forget();
      this.syncPositions();
    }
    if (!u.done) {
      this.movingUntil = this.layoutMovesUntil = this.now() + 0.1;
      this.request();
      return;
    }
    this.leaveJob?.();
    this.leaveJob = null;
    if (this.glide) this.glide.layoutOver = true;
    if (save) this.saveLayout();
    if (!this.userMoved && (this.state === "rest" || !this.framedLit)) this.frameAll(this.animate ? 0.5 : 0);
    else if (this.dims === 3) this.recentre();
    this.request();
    this.settle();
  }

  // The layout is at rest. The drawing is at rest once the notes have also grown in (a fresh
  // drawing over a remembered layout is still doing so) and glided into place: the frame that
  // shows them so says it, for tests and the host that wait for it.
  private settle(): void {
    this.restPending = true;
    this.request();
  }

  private showRest(t: number): void {
    if (!this.restPending || t < this.growthEnd || this.glide) return;
    this.restPending = false;
    this.container.dataset.settled = "true";
    this.options.settled?.();
  }

  private saveLayout(): void {
    const key = this.options.layoutKey;
    if (!key || !this.live) return;
    const from = this.glide ? this.glide.targets : this.positions;
    const d = this.dims;
    const out: Record<string, number[]> = {};
    for (let i = 0; i < this.live; i++) out[this.ids[i]] = Array.from(from.subarray(d * i, d * i + d), (v) => Math.round(v * 10) / 10);
    writeStorage(key, JSON.stringify(out));
    writeStorage(key + ".group", this.mode);
  }

  // Copies the positions to the drawing, and takes the bounds (in space also the bounding sphere,
  // whose centre the drawing uses) and the median link length from them.
  private syncPositions(): void {
    const sample = this.scene.syncPositions(this.positions);
    this.medianEdge = median(sample);
    const { dims, positions: p, live: n } = this;
    let x0 = Infinity, y0 = Infinity, z0 = Infinity, x1 = -Infinity, y1 = -Infinity, z1 = -Infinity;
    for (let i = 0; i < n; i++) {
      const x = p[dims * i], y = p[dims * i + 1];
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
      if (dims === 3) {
        const z = p[3 * i + 2];
        if (z < z0) z0 = z;
        if (z > z1) z1 = z;
      }
    }
    this.bounds = n ? { x0, y0, x1, y1 } : { x0: 0, y0: 0, x1: 0, y1: 0 };
    if (dims === 3) {
      const c: Vec3 = n ? [(x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2] : [0, 0, 0];
      let r2 = 1;
      for (let i = 0; i < n; i++) r2 = Math.max(r2, (p[3 * i] - c[0]) ** 2 + (p[3 * i + 1] - c[1]) ** 2 + (p[3 * i + 2] - c[2]) ** 2);
      this.cam.sphere = { centre: c, radius: Math.sqrt(r2) };
    }
    this.gridStale = true;
  }

  // Takes the jolts' offsets off for good and ends any glide on its targets: before a new graph
  // or a regroup, and at disposal.
  private settleMotion(): void {
    this.shocks.settle(this.positions);
    if (this.glide) this.positions.set(this.glide.targets);
    this.glide = null;
  }

  // --- Style, theme ----------------------------------------------------------------------

  setStyle(style: GraphStyle): void {
    this.style = style;
    this.writeStyle(true);
    const mode = this.currentMode();
    if (this.live) {
      const groups = this.groupsOf(mode);
      const differ = groups.some((g, i) => g !== this.keyGroups[i]);
      if (mode !== this.mode || (mode !== "auto" && differ)) {
        this.mode = mode;
        this.keyGroups = groups;
        this.regroup();
      }
    } else this.mode = mode;
    this.request();
  }

  // A new grouping: the notes glide from where they are into the fresh layout.
  private regroup(): void {
    this.leaveJob?.();
    this.leaveJob = null;
    this.settleMotion();
    const d = this.dims;
    this.glide = new Glide(this.positions.subarray(0, d * this.live), d, this.now(), this.animate, d === 3 ? this.cam.forward : [0, 0, 1]);
    this.startLayout(new Uint8Array(this.live), 0.6);
  }

  private writeStyle(fading: boolean): void {
    const n = this.ids.length;
    const tint = this.scene.notes.get("aTint");
    const nv = this.scene.notes.get("aVis");
    const now = this.now();
    const all = [...this.nodes, ...this.departing];
    this.shownNotes = 0;
    for (let i = 0; i < n; i++) {
      const node = all[i];
      const c = restingColour(node, this.style?.tint(node) ?? null);
      tint.set(c, 3 * i);
      this.tints.set(c, 3 * i);
      if (i >= this.live) {
        // A departing note fades out from the first write on, unless it was hidden already.
        if (!fading) nv.set([this.style?.visible(node) === false ? LONG_AGO : now, 0], 2 * i);
        this.vis[i] = 0;
        continue;
      }
      const v = this.style ? (this.style.visible(node) ? 1 : 0) : 1;
      // Element by element rather than through a pair array made for each: at 10,000 notes and
      // 30,000 links those were 40,000 arrays for every intake.
      if (!fading) {
        nv[2 * i] = LONG_AGO;
        nv[2 * i + 1] = v;
      } else if (v !== this.vis[i]) nv.set([this.animate ? now : LONG_AGO, v], 2 * i);
      this.vis[i] = v;
      this.shownNotes += v;
    }
    const lv = this.scene.links.get("aVis");
    this.shownLinks = 0;
    for (let k = 0; k < this.links.length / 2; k++) {
      if (k >= this.liveLinks) {
        if (!fading) lv.set([now, 0], 2 * k);
        continue;
      }
      const v = this.vis[this.links[2 * k]] && this.vis[this.links[2 * k + 1]] ? 1 : 0;
      if (!fading || lv[2 * k + 1] !== v) {
        lv[2 * k] = fading && this.animate ? now : LONG_AGO;
        lv[2 * k + 1] = v;
      }
      this.shownLinks += v;
    }
    this.scene.notes.mark("aTint");
    this.scene.notes.mark("aVis");
    this.scene.links.mark("aVis");
    if (fading) this.effectsEnd = Math.max(this.effectsEnd, now + 0.3);
    this.gridStale = true;
  }

  setTheme(kind: "light" | "dark"): void {
    this.wear(kind);
    this.request();
  }

  private wear(kind: "light" | "dark"): void {
    this.light = kind === "light";
    const css = getComputedStyle(this.container);
    this.background = css.getPropertyValue("--graph-bg").trim() || css.getPropertyValue("--bg").trim() || (this.light ? "#ffffff" : "#0a0a0a");
    this.scene.setTheme(this.light, cssRgb(this.background));
    this.labels.setTheme(this.light, this.background);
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
    this.lowUntil = 0;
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
      const p = this.project(i);
      if (p.behind || p.x < 24 || p.y < 24 || p.x > this.width - 24 || p.y > this.height - 24) {
        if (this.dims === 3) {
          // Turn to face it from the framing centre, the zoom kept.
          const f = this.framing().centre;
          const q = this.at3(i);
          this.moveTo(f, this.cam.zoom, this.animate ? 0.8 : 0, facing([q[0] - f[0], q[1] - f[1], q[2] - f[2]], this.cam.yaw));
        } else this.moveTo(this.at3(i), this.cam.zoom, this.animate ? 0.6 : 0);
      }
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

  private moveTo(centre: Vec3, zoom: number, duration: number, angles?: Angles, then?: () => void): void {
    this.cam.moveTo(this.now(), centre, zoom, duration, angles, then);
    this.request();
  }

  private visibleIndices(): number[] {
    const shown = this.byDegree.filter((i) => this.vis[i]);
    return shown.length ? shown : this.byDegree;
  }

  // Where framing the graph puts the camera: over the visible notes (all when none is), their
  // glide targets while a glide runs. Flat around the focus note when there is one; in space the
  // zoom found becomes the whole graph's.
  private framing(): { centre: Vec3; zoom: number } {
    const from = this.glide ? this.glide.targets : this.positions;
    const list = this.visibleIndices();
    const focus = this.options.around?.centre ?? this.focus;
    const f = focus === null || focus === undefined ? undefined : this.index.get(focus);
    if (this.dims === 3) {
      const { centre } = this.boxOf3(list, from);
      let r = 0;
      for (const i of list) {
        const p = this.at3(i, from);
        r = Math.max(r, Math.hypot(p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]));
      }
      const zoom = clamp(Math.min(this.width, this.height) / (2 * r + 60), MIN_ZOOM, MAX_ZOOM);
      this.cam.wholeZoom = zoom;
      return { centre, zoom };
    }
    if (f !== undefined) {
      const [fx, fy] = this.at3(f, from);
      let ex = 0, ey = 0;
      for (const i of list) {
        const [x, y] = this.at3(i, from);
        ex = Math.max(ex, Math.abs(x - fx));
        ey = Math.max(ey, Math.abs(y - fy));
      }
      return { centre: [fx, fy, 0], zoom: Math.min(this.width / (2 * ex + 60), this.height / (2 * ey + 60)) };
    }
    const b = this.boxOf(list, from);
    return { centre: [(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2, 0], zoom: Math.min(this.width / (b.x1 - b.x0 + 60), this.height / (b.y1 - b.y0 + 60)) };
  }

  private frameAll(duration: number): void {
    if (!this.live) return;
    this.framed = true;
    const f = this.framing();
    this.moveTo(f.centre, f.zoom, duration);
  }

  // The first framing: at once, and in space with animation the intro from there.
  private firstFrame(): void {
    this.frameAll(0);
    if (this.dims === 3 && this.animate) this.cam.intro(this.now());
  }

  // In space, once the user moved: keep the graph's centre in view as the layout moves it.
  private recentre(): void {
    const f = this.framing();
    const lo = this.cam.lowerLimit();
    if (this.cam.tween || this.drag || !this.animate) {
      this.cam.retargetCentre(f.centre);
      this.cam.zoomTarget = Math.max(this.cam.zoomTarget, lo);
    } else this.moveTo(f.centre, Math.max(this.cam.zoom, lo), 0.5);
    this.request();
  }

  private boxOf(list: number[], from: Float32Array = this.positions) {
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    const d = this.dims;
    for (const i of list) {
      x0 = Math.min(x0, from[d * i]);
      x1 = Math.max(x1, from[d * i]);
      y0 = Math.min(y0, from[d * i + 1]);
      y1 = Math.max(y1, from[d * i + 1]);
    }
    return list.length ? { x0, y0, x1, y1 } : { x0: 0, y0: 0, x1: 0, y1: 0 };
  }

  private boxOf3(list: number[], from: Float32Array = this.positions): { centre: Vec3 } {
    const b = this.boxOf(list, from);
    let z0 = Infinity, z1 = -Infinity;
    if (this.dims === 3) for (const i of list) (z0 = Math.min(z0, from[3 * i + 2])), (z1 = Math.max(z1, from[3 * i + 2]));
    const z = this.dims === 3 && list.length ? (z0 + z1) / 2 : 0;
    return { centre: [(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2, z] };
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

  // Idle rotation keeps frames coming in space, but only with notes to turn: an empty view that
  // redrew without end would take the display's time for nothing.
  private get orbits(): boolean {
    return this.dims === 3 && !!this.style?.idleOrbit && this.live > 0;
  }

  // Idle rotation in space: once nothing has moved, been pressed or hovered for 3 s the yaw
  // drifts on at the orbit speed, easing in over 2.5 s and out over 0.3 s.
  private stepIdleOrbit(t: number, dt: number, cameraMoved: boolean): void {
    if (!this.orbits || !this.style) {
      this.drift = 0;
      return;
    }
    const idle = !cameraMoved && !this.cam.tween && !this.drag && this.hover < 0 && t - this.lastInput > 3;
    this.drift = clamp(this.drift + (idle ? dt / 2.5 : -dt / 0.3), 0, 1);
    if (this.drift <= 0) return;
    const speed = this.style.orbitSpeed ?? autoOrbitSpeed(this.live);
    this.cam.setAngles(this.cam.yaw + speed * smoothstep(0, 1, this.drift) * dt, this.cam.pitch);
    if (this.pointer && !this.drag) {
      this.hover = this.pick(this.pointer.x, this.pointer.y, 7);
      this.setShownHover();
    }
  }

  // --- Input -----------------------------------------------------------------------------

  private present(i: number, t: number): boolean {
    return i >= 0 && i < this.live && !!this.vis[i] && t - this.born[i] >= 0.275;
  }

  private pick(px: number, py: number, radius: number): number {
    if (!this.scene.layers.notes) return -1;
    const t = this.now();
    if (this.dims === 3) {
      // Every present note in front of the eye within reach: with the mouse the one nearest the
      // eye, with a touch the one nearest the pointer.
      let best = -1;
      let bestKey = -Infinity;
      for (let i = 0; i < this.live; i++) {
        if (!this.present(i, t)) continue;
        const p = this.project(i);
        if (p.behind) continue;
        const d = Math.hypot(p.x - px, p.y - py);
        if (d > Math.max(1.4 * this.sizes[i] * p.scale, radius)) continue;
        const key = radius <= 7 ? p.scale : -d;
        if (key > bestKey) (best = i), (bestKey = key);
      }
      return best;
    }
    if (this.gridStale) {
      this.grid.clear();
      for (let i = 0; i < this.live; i++) {
        const k = (Math.floor(this.positions[2 * i] / 40) + 32768) * 65536 + (Math.floor(this.positions[2 * i + 1] / 40) + 32768);
        const cell = this.grid.get(k);
        if (cell) cell.push(i);
        else this.grid.set(k, [i]);
      }
      this.gridStale = false;
    }
    const zoom = this.cam.zoom;
    const [wx, wy] = this.cam.toWorld(px, py);
    const reach = Math.max((radius + 2) / zoom, 4);
    let best = -1;
    let bestD = Infinity;
    for (let gx = Math.floor((wx - reach) / 40); gx <= Math.floor((wx + reach) / 40); gx++)
      for (let gy = Math.floor((wy - reach) / 40); gy <= Math.floor((wy + reach) / 40); gy++)
        for (const i of this.grid.get((gx + 32768) * 65536 + (gy + 32768)) ?? []) {
          if (!this.present(i, t)) continue;
          const d = Math.hypot(this.positions[2 * i] - wx, this.positions[2 * i + 1] - wy);
          if (d <= Math.max(1.4 * this.sizes[i], radius / zoom) && d < bestD) {
            best = i;
            bestD = d;
          }
        }
    return best;
  }

  private local(e: PointerEvent | WheelEvent | MouseEvent): [number, number] {
    const r = this.scene.canvas.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  }

  private onDown = (e: PointerEvent) => {
    // Flat the primary button pans; in space the primary, middle and secondary buttons orbit.
    if (e.button !== 0 && (this.dims === 2 || e.button > 2)) return;
    if (e.button === 1) e.preventDefault();
    const [x, y] = this.local(e);
    this.scene.canvas.setPointerCapture?.(e.pointerId);
    this.drag = { x, y, moved: false, button: e.button, id: e.pointerId };
    this.lastInput = this.now();
    if (e.pointerType !== "mouse") {
      this.hover = this.pick(x, y, 20);
      this.setShownHover();
    }
  };

  private onMove = (e: PointerEvent) => {
    const [x, y] = this.local(e);
    this.pointer = { x, y };
    const d = this.drag;
    if (d) {
      if (!d.moved && Math.hypot(x - d.x, y - d.y) < 4) return;
      if (!d.moved) {
        d.moved = true;
        this.userMoved = true;
        this.scene.canvas.style.cursor = "grabbing";
      }
      this.cam.drag(x - d.x, y - d.y);
      d.x = x;
      d.y = y;
      this.lastInput = this.now();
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
    this.request();
  };

  private onLeave = () => {
    this.pointer = null;
    if (this.drag) return;
    this.hover = -1;
    this.setShownHover();
  };

  private onWheel = (e: WheelEvent) => {
    e.preventDefault();
    let delta = e.deltaY * (e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? 400 : 1);
    if (e.ctrlKey) delta *= 4;
    const [x, y] = this.local(e);
    this.cam.wheel(delta, x, y);
    this.userMoved = true;
    this.lastInput = this.now();
    this.request();
  };

  // In space a double click on empty space brings back the whole graph.
  private onDoubleClick = (e: MouseEvent) => {
    if (this.dims !== 3) return;
    const [x, y] = this.local(e);
    if (this.pick(x, y, 7) >= 0) return;
    this.userMoved = false;
    this.frameAll(0.6);
  };

  // In space the secondary button orbits: its menu would get in the way.
  private onContextMenu = (e: Event) => {
    if (this.dims === 3) e.preventDefault();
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
    const reduced = opts.reducedMotion;
    const now = this.now();
    const cinematic = this.dims === 3 && !reduced && this.animate;
    const plan = planPlay(trace, { extend: opts.extend, reducedMotion: reduced, cinematic }, now, { state: this.state, origin: this.origin, fire: this.fire }, {
      usable: (id) => {
        const i = this.index.get(id);
        return i !== undefined && !!this.vis[i];
      },
      position: (id) => this.at(this.index.get(id)!),
      link: (from, to) => {
        const a = this.index.get(from)!;
        const k = this.linkIndex(a, this.index.get(to)!);
        return k < 0 ? null : { index: k, fromSource: this.links[2 * k] === a };
      },
      medianEdge: this.medianEdge,
    });
    const extending = plan.extending;
    if (!extending) {
      this.walks.clear();
      this.shared.uIgnite = plan.ignite;
    }
    this.fire = plan.fire;
    this.origin = plan.origin;
    for (const w of plan.walks) this.walks.set(w.link, [w.start, w.duration, w.forward ? 1 : 0]);
    this.sparks = extending ? [...this.sparks, ...plan.sparks] : plan.sparks;
    for (const f of plan.firings) this.announce(f);
    this.state = this.fire.size ? "lit" : "rest";
    this.shared.uFade = 1e9;
    this.effectsEnd = Math.max(extending ? this.effectsEnd : 0, plan.end + 1.5, now);
    this.labelsMoveUntil = Math.max(extending ? this.labelsMoveUntil : 0, plan.end + 0.05);
    this.writeFire();
    if (!extending) this.framedLit = false;
    if (this.fire.size && (!extending || plan.sparks.length)) {
      if (cinematic && !extending) this.answerShot(plan.ignite, plan.end);
      else this.flyToLit(reduced ? 0 : 0.9);
    }
    this.request();
  }

  private linkIndex(a: number, b: number): number {
    for (const k of this.adjacency[a] ?? []) if (k < this.liveLinks && (this.links[2 * k] === b || this.links[2 * k + 1] === b)) return k;
    return -1;
  }

  // A note fires: the host chimes, and with animation (and no glide) the note is jolted away
  // from where its spark came.
  private announce(f: Firing): void {
    this.options.fire(f.id, Math.max(f.time - this.now(), 0), f.strength, f.via);
    const i = this.index.get(f.id);
    if (!this.animate || this.glide || i === undefined) return;
    const amp = 0.3 * this.medianEdge * (0.4 + 0.6 * f.strength) * (f.via ? 0.5 : 1);
    this.shocks.jolt(i, joltDirection(f.id, f.from, this.at(i), this.dims), amp, f.time);
  }

  private writeFire(): void {
    const n = this.ids.length;
    const dims = this.dims;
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
      r.get("aPos").set(this.at(i), dims * k);
      r.get("aSize")[k] = this.sizes[i];
      r.get("aFire").set([f.time, f.strength, i], 3 * k);
      r.get("aTint").set(this.tints.subarray(3 * i, 3 * i + 3), 3 * k);
    });
    const sp = this.scene.sparks;
    sp.resize(this.sparks.length * 18);
    this.sparks.forEach((p, k) => {
      for (let j = 0; j < 18; j++) {
        const at = k * 18 + j;
        sp.get("aFrom").set(p.from, dims * at);
        sp.get("aTo").set(p.to, dims * at);
        sp.get("aTimes").set([p.start, p.duration, p.arc ? 1 : 0], 3 * at);
        sp.get("aLag")[at] = j / 17;
      }
    });
    const walk = this.scene.links.get("aWalk");
    for (let k = 0; k < this.links.length / 2; k++) walk.set(this.walks.get(k) ?? [-1, 0, 0], 3 * k);
    this.scene.links.mark("aWalk");
    this.container.dataset.lit = JSON.stringify([...this.fire.keys()]);
  }

  private litIndices(): number[] {
    return [...this.fire.keys()].map((id) => this.index.get(id)).filter((i): i is number => i !== undefined);
  }

  // Frames the lit notes: flat in the upper part of the view, in space with the current angles.
  private flyToLit(duration: number): void {
    const list = this.litIndices();
    if (!list.length) return;
    this.framedLit = true;
    if (this.dims === 3) {
      this.frameInSpace(list, duration, { yaw: this.cam.yaw, pitch: this.cam.pitch }, MAX_ZOOM);
      return;
    }
    const b = this.boxOf(list);
    const w = b.x1 - b.x0;
    const hgt = b.y1 - b.y0;
    const zoom = clamp(Math.min((0.7 * this.width) / (w + 40), (0.36 * this.height) / (hgt + 40), 1.8 * this.cam.zoom, 3), MIN_ZOOM, MAX_ZOOM);
    this.moveTo([(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2 - (0.24 * this.height) / zoom, 0], zoom, duration);
  }

  // Frames notes in space from the whole graph's framing centre, turned toward them when they lie
  // off to one side, as near as keeps them all in the upper part of the view.
  private frameInSpace(list: number[], duration: number, angles: Angles, cap: number): void {
    const centre = this.framing().centre;
    const mid = this.boxOf3(list).centre;
    const off: Vec3 = [mid[0] - centre[0], mid[1] - centre[1], mid[2] - centre[2]];
    if (Math.hypot(...off) > 0.25 * this.cam.sphere.radius) angles = facing(off, angles.yaw);
    const zoom = fitZoom(list.map((i) => this.at3(i)), centre, angles, this.width, this.height, this.cam.lowerLimit(), cap);
    this.moveTo(centre, zoom, duration, angles);
  }

  // The cinematic shot of an answer in space: toward the origin while it charges, then back to
  // frame everything it lit.
  private answerShot(ignite: number, end: number): void {
    const o = this.origin === null ? undefined : this.index.get(this.origin);
    if (o === undefined) {
      this.flyToLit(1.4);
      return;
    }
    this.framedLit = true;
    const centre = this.framing().centre;
    const shot = answerShot(this.cam, centre, this.at3(o), this.sizes[o]);
    const now = this.now();
    this.moveTo(centre, shot.zoom, Math.max(ignite - now, 0.3), shot.angles, () => {
      if (this.state !== "lit" || this.disposed) return;
      const list = this.litIndices();
      this.frameInSpace(list, Math.max(end - this.now() + 0.6, 1.4), { yaw: this.cam.yaw + 0.35, pitch: this.cam.pitch }, shot.zoom / 1.8);
    });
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
    this.cam.width = this.width;
    this.cam.height = this.height;
    this.ratio = Math.min(window.devicePixelRatio || 1, 2);
    this.scene.setSize(this.width, this.height, this.ratio);
    this.labels.resize(this.width, this.height, this.ratio);
    this.sized = this.width > 1 && this.height > 1;
    if (this.sized && !this.framed && this.live) this.firstFrame();
    this.request();
  }

  // Behind a modal dialog the graph is dimmed and out of reach, and it waits: with software
  // rendering one frame of a large graph holds the page's thread for a second or more, and the
  // dialog's typing would wait for it. The layout goes on meanwhile; the frames it asked for are
  // drawn once the dialog closes.
  setCovered(covered: boolean): void {
    if (covered === this.covered) return;
    this.covered = covered;
    if (covered && (this.raf || this.putOff)) {
      this.cancelFrame();
      this.wanted = true;
      this.showPending();
    } else if (!covered) {
      this.resume();
    }
  }

  // A frame is drawn on the next animation frame, unless the graph is covered, hidden (a tab in
  // the background: drawn again once shown) or still drawing the last one, or the frame must wait
  // for the keyboard; the frames asked for meanwhile make one frame after.
  request(): void {
    this.askFrame();
    this.showPending();
  }

  private askFrame(): void {
    if (this.raf || this.disposed) return;
    if (this.covered || !this.sized || this.drawing) {
      this.wanted = true;
      return;
    }
    const engaged = !!this.drag || this.now() - this.lastInput < 0.5;
    // The first frame is asked for from a task of its own. A worker started while the page was
    // busy takes the messages posted to it only once this thread has seen it start, and the
    // first frame of a large graph holds this thread for a few hundred milliseconds: drawn at
    // once, it would hold back the layout's request as long.
    const first = !this.animating;
    const wait = first ? 0 : frameWait(performance.now(), this.cost, lastKeyAt(), this.lastEnd, engaged,
                                       this.started + this.lastInput * 1000);
    if (first || wait > 0) {
      this.putOff ||= window.setTimeout(() => {
        this.putOff = 0;
        this.animating = true;
        this.request();
      }, wait);
      return;
    }
    // A frame put off for the keyboard is drawn now: the person has turned to the graph since.
    clearTimeout(this.putOff);
    this.putOff = 0;
    this.raf = requestAnimationFrame(this.frame);
  }

  // Whether a frame is asked for and not drawn yet (put off, waiting for the last one or for the
  // graph to show): what is on the screen is not yet all there is to see, which nothing else in
  // the page tells while a frame waits for the keyboard to be still.
  private showPending(): void {
    this.container.dataset.pending = String(!!(this.raf || this.putOff || this.wanted));
  }

  private resume(): void {
    if (!this.wanted) return;
    this.wanted = false;
    this.request();
  }

  private cancelFrame(): void {
    cancelAnimationFrame(this.raf);
    clearTimeout(this.putOff);
    this.raf = 0;
    this.putOff = 0;
    this.showPending();
  }

  // The first task after a frame runs once the page has drawn it (the GL work of a software
  // renderer is done by then): the frame's cost is measured up to there.
  private frameDrawn(began: number): void {
    this.drawing = false;
    this.lastEnd = performance.now();
    this.cost = this.lastEnd - began;
    this.resume();
    this.showPending();
  }

  private frame = () => {
    this.raf = 0;
    if (this.disposed || this.scene.gl.isContextLost()) return void this.showPending();
    this.drawing = true;
    this.drawn.port2.postMessage(performance.now());
    const t = this.now();
    const dt = Math.min(t - this.last, 0.05);
    this.last = t;
    const cameraMoved = this.cam.step(t, dt);
    if (this.state === "fading" && t >= this.fadeEnd) this.endFade();
    this.stepIdleOrbit(t, dt, cameraMoved);
    let notesMoved = false;
    if (this.glide) {
      if (this.glide.step(t, dt, this.positions)) {
        this.glide = null;
        this.settle();
      }
      this.syncPositions();
      notesMoved = true;
    } else if (this.shocks.active && this.shocks.step(t, this.positions)) {
      this.syncPositions();
      notesMoved = true;
    }
    if (cameraMoved || notesMoved || t < this.movingUntil || t < this.growthEnd) this.lowUntil = t + 0.15;
    const lowered = t < this.lowUntil;
    const ratio = lowered && this.motionRes ? Math.min(this.ratio, 1) : this.ratio;
    this.scene.setSize(this.width, this.height, ratio);
    const s = this.shared;
    const cam = this.cam;
    s.uViewport = [this.width, this.height];
    s.uCentre = [cam.centre[0], cam.centre[1]];
    s.uZoom = cam.zoom;
    s.uTime = t;
    s.uDpr = ratio;
    s.uLight = this.light ? 1 : 0;
    s.uGlow = !this.light && this.scene.layers.effects ? 1 : 0;
    if (this.dims === 3) {
      s.u3d = 1;
      s.uEye = cam.eye();
      s.uRight = cam.right;
      s.uUp = cam.up;
      s.uFwd = cam.forward;
      s.uFocal = cam.focal;
      s.uNear = cam.near();
      s.uFar = cam.far();
      s.uFog = cam.fog();
      s.uSphere = cam.sphere.centre;
    }
    this.density();
    this.scene.points = this.pointsFit(t, ratio);
    const pictured = this.drawScene(t, lowered && !notesMoved, ratio);
    this.drawLabels(t);
    this.container.dataset.frames = String(Number(this.container.dataset.frames ?? 0) + 1);
    // For tests: whether this frame showed the still picture, and how many frames did.
    this.container.dataset.pictured = String(pictured);
    this.container.dataset.still = String(this.stillFrames);
    this.showRest(t);
    if (cameraMoved || notesMoved || this.glide || this.shocks.active || this.orbits || lowered || this.state !== "rest" || t < this.effectsEnd || t < this.labelsMoveUntil) this.request();
    else this.showPending();
  };

  // A frame of a flat camera moving over a large still graph shows the still picture moved with
  // the camera (and says so); any other frame draws every layer, and lets the picture go. Other
  // frames of a large graph in motion draw MOVING_LINKS of its resting links.
  private drawScene(t: number, moving: boolean, ratio: number): boolean {
    const s = this.shared;
    const large = this.shownNotes + this.shownLinks >= LARGE_GRAPH;
    const still =
      moving && this.dims === 2 && large && this.state === "rest" && !this.glide && !this.shocks.active &&
      t >= this.effectsEnd && t >= this.growthEnd && t >= this.layoutMovesUntil;
    s.uThin = moving && large && !still ? Math.min(1, MOVING_LINKS / this.shownLinks) : 1;
    if (!still) {
      this.scene.dropStill();
      this.scene.render(s);
      return false;
    }
    const view = { centre: [s.uCentre[0], s.uCentre[1]] as [number, number], zoom: s.uZoom };
    if (!this.scene.renderStill(s, view, this.width, this.height, ratio, this.stillKey())) this.stillFrames++;
    return true;
  }

  // Everything a flat frame's drawing depends on besides the camera and the resting density (which
  // follows the camera): the picture of one view serves another only while this stays the same.
  private stillKey(): string {
    const { uCentre, uZoom, uTime, uViewport, uMargin, uNoteGain, uLinkAlpha, ...rest } = this.shared;
    const sc = this.scene;
    return JSON.stringify([rest, sc.layers, sc.light, sc.points, sc.background, sc.version()]);
  }

  // Whether every note fits in the largest point the renderer draws. At rest a note's quad reaches
  // at most about 3.2 of its radii, a hovered one 1.25 times that, and a selected one 7 px past its
  // rim; lit, firing and newborn notes glow farther, so frames with them draw quads. In space the
  // nearest note is no nearer than the graph's bounding sphere lets it be.
  private pointsFit(t: number, ratio: number): boolean {
    if (this.state !== "rest" || t < this.growthEnd + 1.5 || !this.live) return false;
    const cam = this.cam;
    let ppu = cam.zoom;
    if (this.dims === 3) {
      const e = cam.eye();
      const c = cam.sphere.centre;
      const nearest = Math.hypot(e[0] - c[0], e[1] - c[1], e[2] - c[2]) - cam.sphere.radius;
      ppu = cam.focal / Math.max(nearest, cam.near());
    }
    const r = Math.max(this.maxSize * ppu, this.shared.uMinR);
    return 2 * (4 * r + 8) * ratio <= this.scene.largestPoint;
  }

  // How densely the resting graph fills the view sets how bright a resting note and link are.
  private density(): void {
    const area = this.width * this.height;
    const b = this.bounds;
    let part = 1;
    if (this.dims === 2) {
      const [vx0, vy1] = this.cam.toWorld(0, 0);
      const [vx1, vy0] = this.cam.toWorld(this.width, this.height);
      const bw = Math.max(b.x1 - b.x0, 1e-6);
      const bh = Math.max(b.y1 - b.y0, 1e-6);
      part = clamp(((Math.min(b.x1, vx1) - Math.max(b.x0, vx0)) / bw) * ((Math.min(b.y1, vy1) - Math.max(b.y0, vy0)) / bh), 0, 1);
    }
    const zoom = this.cam.zoom;
    const disc = 3.2 * Math.max(this.meanSize * zoom, 1.3);
    const f = (part * this.shownNotes * Math.PI * disc * disc) / area;
    this.shared.uNoteGain = f > 0 ? clamp(0.3 / f, 0.3, 1) : 1;
    const m = (this.shownLinks * part * this.medianEdge * zoom) / area;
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
    const cam = this.cam;
    this.labels.draw(t, {
      view: [...cam.centre, cam.zoom, cam.yaw, cam.pitch],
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
  // card's label set; in space every visible note drawn 7 px or more (or all once near), the
  // largest on screen first; flat, the largest by degree while drawn 7 px or more, or all once
  // zoomed in far.
  private quietLabels(): { order: number[]; count: number } {
    const around = this.options.around;
    if (around) {
      const order = this.byDegree.filter((i) => around.labelled.has(this.ids[i]));
      return { order, count: order.length };
    }
    if (this.dims === 3) {
      const big: [number, number][] = [];
      for (let i = 0; i < this.live; i++) {
        if (!this.vis[i]) continue;
        const p = this.project(i);
        const drawn = this.sizes[i] * p.scale;
        if (!p.behind && (drawn >= 7 || p.scale >= 2.4)) big.push([i, drawn]);
      }
      big.sort((a, b) => b[1] - a[1]);
      return { order: big.map(([i]) => i), count: big.length };
    }
    const zoom = this.cam.zoom;
    let count = zoom >= 2.4 ? this.byDegree.length : 0;
    while (count < this.byDegree.length && this.sizes[this.byDegree[count]] * zoom >= 7) count++;
    return { order: this.byDegree, count };
  }

  // A quiet label dims with its note's depth in space.
  private labelCue(p: Seen): number {
    if (this.dims === 2) return 1;
    const [f0, f1] = this.cam.fog();
    const n = clamp((this.cam.focal / p.scale - f0) / (f1 - f0), 0, 1);
    return 1 - 0.7 * smoothstep(0, 1, n);
  }

  // For tests and the benchmark: the note at `path` and where it is on screen (CSS px of the
  // canvas).
  locate(path: string): { id: string; x: number; y: number } | null {
    const i = this.nodes.findIndex((n) => n.path === path);
    if (i < 0) return null;
    const p = this.project(i);
    return { id: this.ids[i], x: p.x, y: p.y };
  }

  dispose(): void {
    this.disposed = true;
    this.cancelFrame();
    this.drawn.port1.close();
    clearTimeout(this.lostTimer);
    this.settleMotion();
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
