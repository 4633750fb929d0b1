// Where a strip that scrolls sideways (a pane's tabs) must stand for one of its items to show
// whole, `margin` pixels clear of the edge it lay beyond. Positions are in the strip's content
// coordinates; an item wider than the view shows its start.
export type Strip = { scroll: number; view: number; content: number };

export function revealScroll(strip: Strip, start: number, width: number, margin: number): number {
  let to = strip.scroll;
  if (start + width + margin > to + strip.view) to = start + width + margin - strip.view;
  if (start - margin < to) to = start - margin;
  return Math.max(0, Math.min(to, strip.content - strip.view));
}
