// The label layer of the memory graph: a 2-D canvas above the drawing naming the notes that
// matter (the hovered, highlighted and open notes, lit notes, then the largest on screen), each
// dropped when it would cover one placed before. Redrawn only when the engine marks it.
import { placeLabels, shortTitle, type LabelBox } from "./labelPlacement";

export type LabelNote = { title: string; historical: boolean };
export type LabelWish = { index: number; x: number; y: number; r: number; focused: boolean; forced: boolean; colour: string; opacity: number };

const MAX_QUIET = 220;

export class LabelLayer {
  readonly canvas: HTMLCanvasElement;
  private ctx: CanvasRenderingContext2D;
  private notes: LabelNote[] = [];
  private widths = new Map<string, number>();
  private ratio = 1;
  private width = 1;
  private height = 1;
  private light = false;
  private background = "#0a0a0a";
  private family = "Georgia, serif";
  private fontsReady = false;
  shown: number[] = [];

  constructor(container: HTMLElement, private small: boolean, private redraw: () => void) {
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
      this.redraw();
    });
  }

  setGraph(notes: LabelNote[]): void {
    this.notes = notes;
  }

  setTheme(light: boolean, background: string): void {
    this.light = light;
    this.background = background;
  }

  resize(width: number, height: number, ratio: number): void {
    this.width = width;
    this.height = height;
    this.ratio = ratio;
    this.canvas.width = Math.max(1, Math.round(width * ratio));
    this.canvas.height = Math.max(1, Math.round(height * ratio));
    this.canvas.style.width = `${width}px`;
    this.canvas.style.height = `${height}px`;
  }

  private font(focused: boolean): { px: number; line: number; weight: number; halo: number } {
    if (this.small) return focused ? { px: 11, line: 12, weight: 520, halo: 2.5 } : { px: 10, line: 12, weight: 400, halo: 2 };
    return focused ? { px: 12.5, line: 14, weight: 520, halo: 3 } : { px: 11.5, line: 14, weight: 400, halo: 2.5 };
  }

  private text(index: number): string {
    return shortTitle(this.notes[index]?.title ?? "", this.small ? 20 : 42);
  }

  private measure(text: string, focused: boolean): number {
    const key = `${focused ? 1 : 0}${text}`;
    const hit = this.widths.get(key);
    if (hit !== undefined) return hit;
    const f = this.font(focused);
    this.ctx.font = `${f.weight} ${f.px}px ${this.family}`;
    const w = this.ctx.measureText(text).width;
    if (this.fontsReady) this.widths.set(key, w);
    return w;
  }

  // Draws the wished labels: forced and focused ones first as given, the quiet ones after, at
  // most 220 quiet labels, none covering another.
  draw(wishes: LabelWish[]): void {
    const ctx = this.ctx;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
    const cands: (LabelWish & { box: LabelBox; text: string })[] = [];
    let quiet = 0;
    for (const w of wishes) {
      if (w.x < -120 || w.x > this.width + 120 || w.y < -30 || w.y > this.height + 30) continue;
      if (!w.focused && ++quiet > MAX_QUIET) break;
      const text = this.text(w.index);
      if (!text) continue;
      const f = this.font(w.focused);
      const width = this.measure(text, w.focused) + 8;
      const top = w.y + w.r + 4;
      cands.push({ ...w, text, box: { x: w.x - width / 2, y: top, w: width, h: f.line } });
    }
    const placed = placeLabels(cands, this.width);
    this.shown = placed.map((p) => p.index);
    ctx.textAlign = "center";
    ctx.textBaseline = "top";
    ctx.lineJoin = "round";
    for (const p of [...placed].reverse()) {
      const f = this.font(p.focused);
      ctx.font = `${f.weight} ${f.px}px ${this.family}`;
      const x = Math.round((p.box.x + p.box.w / 2) * this.ratio) / this.ratio;
      const y = Math.round((p.box.y + 1) * this.ratio) / this.ratio;
      ctx.globalAlpha = Math.min((this.light ? 0.92 : 0.75) / (0.85 + 0.15 * (p.focused ? 1 : 0)), 1) * p.opacity;
      ctx.strokeStyle = this.background;
      ctx.lineWidth = f.halo * 2;
      ctx.strokeText(p.text, x, y);
      ctx.globalAlpha = Math.min(p.opacity, 1);
      ctx.fillStyle = p.colour;
      ctx.fillText(p.text, x, y);
      if (this.notes[p.index]?.historical) {
        const w = this.measure(p.text, p.focused);
        ctx.fillRect(x - w / 2, y + 0.56 * f.px, w, Math.max(1, f.px / 13));
      }
    }
    ctx.globalAlpha = 1;
  }

  dispose(): void {
    this.canvas.remove();
  }
}

// Label colours: the quiet colour, the focus ink, and a note's glow colour from its tint.
export const quietColour = (light: boolean) => (light ? "rgb(62,58,52)" : "rgb(190,184,172)");
export const focusInk = (light: boolean) => (light ? "rgb(22,22,22)" : "rgb(246,244,238)");
export function glowColour(tint: ArrayLike<number>, light: boolean): string {
  const m = Math.max(tint[0], tint[1], tint[2], 1e-6);
  const ch = (c: number) => {
    const v = c / m;
    return Math.round(light ? 10 + 120 * v * v : 255 * (0.55 + 0.45 * v));
  };
  return `rgb(${ch(tint[0])},${ch(tint[1])},${ch(tint[2])})`;
}
