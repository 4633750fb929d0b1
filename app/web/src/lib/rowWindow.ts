// Long lists of rows of one height draw only the rows in view: a cortex's folder of thousands of
// notes or a switcher's hundred matches then costs a screenful of rows, not thousands.

// The rows `[first, end)` to draw for a view of the list from `top` to `bottom` pixels (relative
// to the list's first row), with `overscan` more rows on each side so that a short scroll or a
// key's move finds its row already there.
export function rowSpan(count: number, row: number, top: number, bottom: number, overscan: number): [number, number] {
  if (count <= 0 || row <= 0) return [0, 0];
  const first = Math.max(0, Math.min(count, Math.floor(top / row) - overscan));
  const end = Math.min(count, Math.max(first, Math.ceil(bottom / row) + overscan));
  return [first, end];
}

// A drawn row (by index) or a gap standing for `rows` rows that are not drawn.
export type Piece = { index: number } | { rows: number };

// The pieces of a list of `count` rows that draws the span `[first, end)` and the `kept` rows
// (the first and the last, so that Home and End reach them; the focused or chosen one, so that
// it lives on while scrolled away), in order, with gaps for the rest.
export function windowPieces(count: number, [first, end]: [number, number], kept: number[]): Piece[] {
  const drawn = new Set<number>();
  // The span may be of a longer list that the list was before it is measured again.
  for (let i = first; i < Math.min(end, count); i++) drawn.add(i);
  for (const k of kept) if (k >= 0 && k < count) drawn.add(k);
  const order = [...drawn].sort((a, b) => a - b);
  const out: Piece[] = [];
  let next = 0;
  for (const i of order) {
    if (i > next) out.push({ rows: i - next });
    out.push({ index: i });
    next = i + 1;
  }
  if (count > next) out.push({ rows: count - next });
  return out;
}
