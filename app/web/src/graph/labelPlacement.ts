// Where graph labels go without covering each other: labels are taken in order of importance; a
// forced one (the hovered or open note) is always shown, kept 8 px inside the view's sides when
// it fits, and any other label whose box overlaps one placed before is dropped. Pure; shared by
// the memory graph's label layer and the small graph of a note's cards.

export type LabelBox = { x: number; y: number; w: number; h: number };
export type LabelCandidate = { box: LabelBox; forced: boolean };

const overlaps = (a: LabelBox, b: LabelBox) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

// The candidates kept, in their order, each with its box moved into the view where forced.
export function placeLabels<T extends LabelCandidate>(candidates: T[], viewWidth: number, margin = 8): T[] {
  const placed: T[] = [];
  for (const c of candidates) {
    let box = c.box;
    if (c.forced && box.w <= viewWidth - 2 * margin) {
      const x = Math.min(Math.max(box.x, margin), viewWidth - margin - box.w);
      if (x !== box.x) box = { ...box, x };
    } else if (placed.some((p) => overlaps(p.box, box))) continue;
    placed.push(box === c.box ? c : { ...c, box });
  }
  return placed;
}

// A title cut to `max` characters: its first max − 2, trailing spaces removed, and "…".
export function shortTitle(title: string, max = 42): string {
  return title.length > max ? title.slice(0, max - 2).trimEnd() + "…" : title;
}
