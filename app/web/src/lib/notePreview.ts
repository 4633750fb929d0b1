// Where the note preview sits beside the element it previews. Pure.

export const PREVIEW_WIDTH = 440;
export const PREVIEW_MAX_HEIGHT = 360;
const GAP = 6;
const MARGIN = 12;

export type Box = { left: number; top: number; bottom: number };
// `top` or `bottom` (from the window's bottom edge) places the preview; the other is absent.
export type Placement = { left: number; width: number; top?: number; bottom?: number };

// Below the element when the tallest preview fits above the window's bottom, or when the element
// is too near the window's top to have room above; otherwise above it. The left edge follows the
// element's, kept 12 px inside the window on both sides.
export function placePreview(el: Box, winWidth: number, winHeight: number): Placement {
  const width = Math.max(0, Math.min(PREVIEW_WIDTH, winWidth - 2 * MARGIN));
  const left = Math.max(MARGIN, Math.min(el.left, winWidth - MARGIN - width));
  const below = el.bottom + GAP + PREVIEW_MAX_HEIGHT <= winHeight || el.top < PREVIEW_MAX_HEIGHT + GAP;
  return below ? { left, width, top: el.bottom + GAP } : { left, width, bottom: winHeight - el.top + GAP };
}
