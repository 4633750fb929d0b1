// The label layer of the memory graph: a 2-D canvas above the drawing naming the notes that
// matter (the hovered, highlighted and open notes, lit notes, then the largest on screen), each
// dropped when it would cover one placed before. Labels ease in and out on springs, and each is a
// bitmap drawn once and kept: a frame only copies the bitmaps, and the canvas is left as it is
// while nothing that moves a label changes.
import type { GraphNode } from "../bridge/facade";
import { displayTitle } from "../lib/displayTitle";
import { useThemeInUse } from "../state/appearance";
import { focusInk, glowColour, quietColour } from "./colour";
import { APPEAR_DROP, easeColour, frameStep, offsetTarget, stepSpring, type Spring } from "./labelMotion";
import { LabelPlacer, shortTitle, type LabelBox } from "./labelPlacement";
import type { Rgb } from "./model";
import { isHistorical } from "./model";

// What the engine tells the labels about one frame.
export type LabelFrame = {
  // The camera (centre, zoom, and angles where it turns): any change redraws the labels.
  view: readonly number[];
  // The layout's positions: a new array (the layout moved) redraws the labels.
  positions: object;
  // Nothing grows, fades or sparks.
  still: boolean;
  // The focused notes: any change redraws the labels.
  hover: number;
  highlighted: number;
  active: number;
  lit: readonly { index: number; time: number; strength: number; via: boolean }[];
  // 1, or while the lit state fades, how much of it is left.
  fade: number;
};

// What the labels ask the engine about its notes.
export type LabelSource = {
  // Where note i is drawn: x and y in CSS px, the pixels per layout unit there, and its depth
  // cue (1 when flat); false when it is behind the eye.
  at(i: number, out: Float64Array): boolean;
  // Shown and budded long enough to be picked and named.
  present(i: number, t: number): boolean;
  size(i: number): number;
  tint(i: number): ArrayLike<number>;
  // The quiet candidates, most important first: the first `count` of `order`.
  quiet(): { order: ArrayLike<number>; count: number };
};

type Font = { px: number; line: number; weight: number; halo: number };
const FONTS: Record<"full" | "small", [Font, Font]> = {
  full: [{ px: 11.5, line: 14, weight: 400, halo: 2.5 }, { px: 12.5, line: 14, weight: 520, halo: 3 }],
  small: [{ px: 10, line: 12, weight: 400, halo: 2 }, { px: 11, line: 12, weight: 520, halo: 2.5 }],
};
// Labels placed in all before quiet candidates stop; sprites kept.
const MAX_LABELS = 220;
const MAX_SPRITES = 440;
// Text starts this far below a sprite's top, leaving room for the halo.
const SPRITE_TOP = 4;
// A frame makes bitmaps for at most this long (and always one): a burst of new labels, as when
// zooming in, comes in over a few frames, as they fade in anyway.
const SPRITE_BUDGET_MS = 4;

// A label's bitmap: an image bitmap where the page can make one at once (drawn from without a
// copy), else the canvas it was drawn on.
type Sprite = { image: ImageBitmap | HTMLCanvasElement; centre: number };
type Label = {
  id: string;
  index: number;
  opacity: Spring;
  focus: Spring;
  offset: Spring;
  colour: number[];
  // This frame's targets and place (the text's centre and top, before the offset).
  target: { opacity: number; focus: number; offset: number; colour: Rgb };
  x: number;
  y: number;
  placed: boolean;
};

const mix = (a: number, b: number, t: number) => a + (b - a) * t;

export class LabelLayer {
  readonly canvas: HTMLCanvasElement;
  private ctx: CanvasRenderingContext2D;
  private notes: GraphNode[] = [];
  private texts: (string | undefined)[] = [];
  private widths = new Map<string, number>();
  private sprites = new Map<string, Sprite>();
  private labels = new Map<string, Label>();
  private ratio = 1;
  private width = 1;
  private height = 1;
  private light = false;
  private background = "#0a0a0a";
  private family = "Georgia, serif";
  private fontsReady = false;
  private fonts: [Font, Font];
  private dirty = true;
  private moving = false;
  private drewLast = false;
  private lastTime = 0;
  private lastView: number[] = [];
  private lastFocus: number[] = [];
  private lastPositions: object | null = null;
  private spot = new Float64Array(4);
  private taken = new Uint32Array(0);
  private frames = 0;
  // The labels placed in the last drawn frame (note and box), for tests and the engine's count.
  shown: { index: number; box: LabelBox }[] = [];

  // `small`: the note card's small graph, in its smaller fonts, naming its label set.
  constructor(container: HTMLElement, private small: boolean, private redraw: () => void, private source: LabelSource) {
    this.fonts = FONTS[small ? "small" : "full"];
    this.canvas = document.createElement("canvas");
    this.canvas.className = "graph-labels";
    this.canvas.style.pointerEvents = "none";
    container.appendChild(this.canvas);
    this.ctx = this.canvas.getContext("2d")!;
    const serif = getComputedStyle(document.documentElement).getPropertyValue("--serif").trim();
    if (serif) this.family = serif;
    void document.fonts?.ready.then(() => {
      this.fontsReady = true;
      this.widths.clear();
      this.dropSprites();
      this.dirty = true;
      this.redraw();
    });
  }

  // A new graph, or new records of the same graph: labels stay with their notes by id.
  setGraph(notes: GraphNode[]): void {
    this.notes = notes;
    this.texts = new Array(notes.length);
    if (this.labels.size) {
      const index = new Map(notes.map((n, i) => [n.id, i]));
      for (const [id, l] of this.labels) {
        const i = index.get(id);
        if (i === undefined) this.labels.delete(id);
        else l.index = i;
      }
    }
    this.dirty = true;
  }

  setTheme(light: boolean, background: string): void {
    if (light !== this.light || background !== this.background) this.dropSprites();
    this.light = light;
    this.background = background;
    this.dirty = true;
  }

  resize(width: number, height: number, ratio: number): void {
    if (ratio !== this.ratio) this.dropSprites();
    this.width = width;
    this.height = height;
    this.ratio = ratio;
    this.canvas.width = Math.max(1, Math.round(width * ratio));
    this.canvas.height = Math.max(1, Math.round(height * ratio));
    this.canvas.style.width = `${width}px`;
    this.canvas.style.height = `${height}px`;
    this.dirty = true;
  }

  // No labels (the layer is switched off).
  clear(): void {
    this.labels.clear();
    this.shown = [];
    this.ctx.setTransform(1, 0, 0, 1, 0, 0);
    this.ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    this.dirty = true;
  }

  draw(t: number, frame: LabelFrame): void {
    const viewMoved = frame.view.length !== this.lastView.length || frame.view.some((v, i) => v !== this.lastView[i]);
    // A note hovered while nothing moves still gets its label, however long its frame took to
    // come (the hover's own effects may be over by then on a slow renderer).
    const focus = [frame.hover, frame.highlighted, frame.active];
    const refocused = focus.some((v, i) => v !== this.lastFocus[i]);
    if (!this.dirty && !this.moving && frame.still && !viewMoved && !refocused && frame.positions === this.lastPositions) {
      this.drewLast = false;
      return;
    }
    this.lastFocus = focus;
    // Labels that stood still start again at a 60 Hz step, whatever time passed.
    const dt = frameStep(t - this.lastTime, !this.drewLast || !this.moving);
    this.drewLast = true;
    this.lastTime = t;
    this.lastView = [...frame.view];
    this.lastPositions = frame.positions;
    this.dirty = false;
    this.aim(t, frame);
    // Reduced motion: labels are at once where they go.
    this.moving = this.step(useThemeInUse.getState().reduceMotion ? Infinity : dt);
    if (!this.paint()) this.moving = true;
    // Labels still on their way keep the frames coming, whatever else rests.
    if (this.moving) this.redraw();
  }

  // This frame's targets: the candidates in order, placed without covering each other.
  private aim(t: number, frame: LabelFrame): void {
    for (const l of this.labels.values()) l.placed = false;
    const placer = new LabelPlacer<{ index: number; box: LabelBox; forced: boolean }>(this.width);
    // Notes taken this frame are stamped with its number, so each counts once.
    if (this.taken.length !== this.notes.length) this.taken = new Uint32Array(this.notes.length);
    const stamp = ++this.frames;
    const spot = this.spot;
    const [rest, full] = this.fonts;
    // A candidate: placed, or dropped when it would cover one placed before. A quiet one (`bySize`)
    // fades with the size the note is drawn at.
    const wish = (i: number, focused: boolean, forced: boolean, colour: Rgb, opacity: number, open: boolean, bySize: boolean) => {
      if (i < 0 || this.taken[i] === stamp || !this.source.present(i, t) || !this.source.at(i, spot)) return;
      this.taken[i] = stamp;
      const x = spot[0];
      const y = spot[1];
      if (x < -120 || x > this.width + 120 || y < -30 || y > this.height + 30) return;
      const scale = spot[2];
      const size = this.source.size(i);
      let alpha = opacity;
      if (bySize) alpha *= Math.min(Math.max((Math.max(size * scale, 3 * scale) - 6) / 4, 0), 1);
      if (!focused) alpha *= spot[3];
      if (alpha <= 0.01 && !forced) return;
      const text = this.text(i);
      if (!text) return;
      const grow = focused ? (full.px / rest.px) * 1.04 : 1;
      const w = this.measure(text) * grow + 8;
      const top = y + Math.max(size * scale, 1.3) + 4;
      const kept = placer.add({ index: i, box: { x: x - w / 2, y: top, w, h: rest.line * grow }, forced });
      if (!kept) return;
      const id = this.notes[i].id;
      const target = { opacity: alpha, focus: focused ? 1 : 0, offset: offsetTarget(open, focused), colour };
      let l = this.labels.get(id);
      if (!l) {
        // From nothing: transparent, a little low, already in its colour and focus.
        l = { id, index: i, opacity: { x: 0, v: 0 }, focus: { x: target.focus, v: 0 }, offset: { x: target.offset + APPEAR_DROP, v: 0 }, colour: [...colour], target, x: 0, y: 0, placed: true };
        this.labels.set(id, l);
      }
      l.target = target;
      l.placed = true;
      l.x = kept.box.x + kept.box.w / 2;
      l.y = top;
    };
    const ink = focusInk(this.light);
    wish(frame.hover, true, true, ink, 1, false, false);
    wish(frame.highlighted, true, true, ink, 1, false, false);
    if (frame.active >= 0) wish(frame.active, true, true, glowColour(this.source.tint(frame.active), this.light), 1, true, false);
    for (const f of frame.lit) {
      if (f.via || f.time > t) continue;
      wish(f.index, true, false, glowColour(this.source.tint(f.index), this.light), frame.fade * (0.6 + 0.4 * f.strength), false, false);
    }
    const q = frame.lit.length ? 0.85 - 0.6 * frame.fade : 0.85;
    const quiet = quietColour(this.light);
    const { order, count } = this.source.quiet();
    // The card's label set is named whatever its zoom: at the card's scale (about 1.4 px a unit)
    // the size rule would hide every neighbour.
    for (let k = 0; k < count && placer.placed.length < MAX_LABELS; k++) wish(order[k], false, false, quiet, q, false, !this.small);
    this.shown = placer.placed;
    // Labels no longer wished for fade out where their notes are.
    for (const l of this.labels.values()) {
      if (l.placed) continue;
      l.target = { ...l.target, opacity: 0 };
      if (this.source.at(l.index, spot)) {
        l.x = spot[0];
        l.y = spot[1] + Math.max(this.source.size(l.index) * spot[2], 1.3) + 4;
      }
    }
  }

  // Steps every label's springs and colour; drops those faded out. Whether any still moves.
  private step(dt: number): boolean {
    let moving = false;
    for (const [id, l] of this.labels) {
      stepSpring(l.opacity, l.target.opacity, dt, 0.002);
      stepSpring(l.focus, l.target.focus, dt, 0.002);
      stepSpring(l.offset, l.target.offset, dt, 0.02);
      const colouring = easeColour(l.colour, l.target.colour, dt);
      if (!l.placed && l.opacity.x <= 0.01 && l.opacity.v <= 0) {
        this.labels.delete(id);
        continue;
      }
      if (colouring || l.opacity.v || l.focus.v || l.offset.v || l.opacity.x !== l.target.opacity || l.focus.x !== l.target.focus || l.offset.x !== l.target.offset) moving = true;
    }
    return moving;
  }

  // Draws the labels, least focused first, from their bitmaps; whether every label could be
  // drawn (bitmaps still to make wait for the next frame).
  private paint(): boolean {
    const ctx = this.ctx;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    const quiet = quietColour(this.light);
    const shown = [...this.labels.values()].filter((l) => l.opacity.x > 0.01);
    // Bitmaps are made most focused first, within the frame's budget.
    const sprites = new Map<Label, Sprite>();
    const deadline = performance.now() + SPRITE_BUDGET_MS;
    let whole = true;
    for (const l of shown.sort((a, b) => b.focus.x - a.focus.x)) {
      const focus = Math.min(Math.max(Math.round(l.focus.x * 40) / 40, 0), 1);
      const colour = [0, 1, 2].map((c) => Math.round(mix(quiet[c], l.colour[c], focus))) as Rgb;
      const s = this.sprite(l.index, focus, colour, !sprites.size || performance.now() < deadline);
      if (s) sprites.set(l, s);
      else whole = false;
    }
    for (const l of shown.reverse()) {
      const s = sprites.get(l);
      if (!s) continue;
      ctx.globalAlpha = Math.min(l.opacity.x, 1);
      ctx.drawImage(s.image, Math.round((l.x - s.centre) * this.ratio), Math.round((l.y + 1 + l.offset.x - SPRITE_TOP) * this.ratio));
    }
    ctx.globalAlpha = 1;
    // The least recently drawn bitmaps go only now: a closed image bitmap cannot be drawn, and a
    // frame of many labels fading in and out may use more of them than the cache keeps.
    while (this.sprites.size > MAX_SPRITES) this.drop(this.sprites.keys().next().value!);
    return whole;
  }

  private text(i: number): string {
    let t = this.texts[i];
    if (t === undefined) {
      const n = this.notes[i];
      t = this.texts[i] = n ? shortTitle(displayTitle(n.title, n.path), this.small ? 20 : 42) : "";
    }
    return t;
  }

  private fontOf(f: Font): string {
    return `${Math.round(f.weight)} ${f.px}px ${this.family}`;
  }

  // The text's width in the resting font.
  private measure(text: string): number {
    const hit = this.widths.get(text);
    if (hit !== undefined) return hit;
    this.ctx.font = this.fontOf(this.fonts[0]);
    const w = this.ctx.measureText(text).width;
    if (this.fontsReady) this.widths.set(text, w);
    return w;
  }

  // The label's bitmap at this focus amount and colour, from the cache or drawn now: the text
  // in a style between the resting and the focused one, over a halo of the background.
  private sprite(i: number, focus: number, colour: Rgb, make: boolean): Sprite | null {
    const text = this.text(i);
    const historical = isHistorical(this.notes[i]);
    const key = `${focus}|${colour.join(",")}|${historical ? 1 : 0}|${text}`;
    const hit = this.sprites.get(key);
    if (hit) {
      this.sprites.delete(key);
      this.sprites.set(key, hit);
      return hit;
    }
    if (!make) return null;
    const [rest, full] = this.fonts;
    const f: Font = { px: mix(rest.px, full.px, focus), line: rest.line, weight: mix(rest.weight, full.weight, focus), halo: mix(rest.halo, full.halo, focus) };
    this.ctx.font = this.fontOf(f);
    const w = this.ctx.measureText(text).width;
    const pad = f.halo + 1;
    const width = w + 2 * pad;
    const pw = Math.max(1, Math.ceil(width * this.ratio));
    const ph = Math.max(1, Math.ceil((SPRITE_TOP + f.px * 1.3 + pad) * this.ratio));
    const canvas = typeof OffscreenCanvas === "undefined" ? Object.assign(document.createElement("canvas"), { width: pw, height: ph }) : new OffscreenCanvas(pw, ph);
    const c = canvas.getContext("2d") as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;
    c.scale(this.ratio, this.ratio);
    c.font = this.fontOf(f);
    c.textAlign = "center";
    c.textBaseline = "top";
    c.lineJoin = "round";
    const x = width / 2;
    c.globalAlpha = Math.min((this.light ? 0.92 : 0.75) / (0.85 + 0.15 * focus), 1);
    c.strokeStyle = this.background;
    c.lineWidth = f.halo * 2;
    c.strokeText(text, x, SPRITE_TOP);
    c.globalAlpha = 1;
    c.fillStyle = `rgb(${colour.join(",")})`;
    c.fillText(text, x, SPRITE_TOP);
    if (historical) c.fillRect(x - w / 2, SPRITE_TOP + 0.56 * f.px, w, Math.max(1, f.px / 13));
    const sprite = { image: canvas instanceof HTMLCanvasElement ? canvas : canvas.transferToImageBitmap(), centre: x };
    this.sprites.set(key, sprite);
    return sprite;
  }

  private drop(key: string): void {
    const s = this.sprites.get(key);
    if (s && !(s.image instanceof HTMLCanvasElement)) s.image.close();
    this.sprites.delete(key);
  }

  private dropSprites(): void {
    for (const key of [...this.sprites.keys()]) this.drop(key);
  }

  dispose(): void {
    this.dropSprites();
    this.labels.clear();
    this.canvas.remove();
  }
}
