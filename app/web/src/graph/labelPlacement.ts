// Where graph labels go without covering each other: labels are taken in order of importance; a
// forced one (the hovered or open note) is always shown, kept 8 px inside the view's sides when
// it fits, and any other label whose box overlaps one placed before is dropped. Pure.

export type LabelBox = { x: number; y: number; w: number; h: number };
export type LabelCandidate = { box: LabelBox; forced: boolean };

// How far a forced label keeps from the view's sides, in px.
const MARGIN = 8;

const overlaps = (a: LabelBox, b: LabelBox) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

// Labels placed one at a time, in order of importance: `add` keeps a candidate (its box moved
// into the view when forced) or drops it, and `placed` holds those kept so far.
export class LabelPlacer<T extends LabelCandidate> {
  readonly placed: T[] = [];
  constructor(private viewWidth: number) {}

  add(c: T): T | null {
    let box = c.box;
    if (c.forced && box.w <= this.viewWidth - 2 * MARGIN) {
      const x = Math.min(Math.max(box.x, MARGIN), this.viewWidth - MARGIN - box.w);
      if (x !== box.x) box = { ...box, x };
    } else if (this.placed.some((p) => overlaps(p.box, box))) return null;
    const kept = box === c.box ? c : { ...c, box };
    this.placed.push(kept);
    return kept;
  }
}

// A title cut to `max` characters: its first max − 2, trailing spaces removed, and "…".
export function shortTitle(title: string, max = 42): string {
  return title.length > max ? title.slice(0, max - 2).trimEnd() + "…" : title;
}
