// The memory graph's colour model, pure. The drawing's shaders compute `vivid` and `ink` per
// pixel (shaders.ts); these are their twins on the page, so that the model's rules can be
// checked, and the labels take their colours from the same notion of a note's full-brightness
// hue. Colours are linear 0..1 channels; label colours are 0..255 channels.
import type { Rgb } from "./model";

// A note's colour at full brightness: grey notes glow white.
export function vivid(tint: ArrayLike<number>): Rgb {
  const m = Math.max(tint[0], tint[1], tint[2], 0.001);
  return [tint[0] / m, tint[1] / m, tint[2] / m];
}

// Light as it reaches the screen, premultiplied (colour × alpha, alpha). Dark themes add light up
// on black, so it passes as it is. Light themes turn it into ink of its own hue: the brighter the
// light, the more opaque; colours deepen and keep their saturation, greys turn near-black.
export function ink(c: Rgb, light: boolean): [number, number, number, number] {
  if (!light) return [c[0], c[1], c[2], 1];
  const m = Math.max(c[0], c[1], c[2]);
  const alpha = Math.min(Math.max(2.6 * m, 0), 1);
  const hue = c.map((v) => v / Math.max(m, 1e-4));
  const saturation = 1 - Math.min(hue[0], hue[1], hue[2]);
  const depth = 0.2 + (0.82 - 0.2) * saturation;
  const [r, g, b] = hue.map((v) => v ** 2.2 * depth * alpha);
  return [r, g, b, alpha];
}

// Label colours: the quiet colour, the focus ink, and a note's glow colour from its tint.
export const quietColour = (light: boolean): Rgb => (light ? [62, 58, 52] : [190, 184, 172]);
export const focusInk = (light: boolean): Rgb => (light ? [22, 22, 22] : [246, 244, 238]);
export function glowColour(tint: ArrayLike<number>, light: boolean): Rgb {
  const v = vivid(tint);
  const ch = (x: number) => Math.round(light ? 10 + 120 * x * x : 255 * (0.55 + 0.45 * x));
  return [ch(v[0]), ch(v[1]), ch(v[2])];
}
