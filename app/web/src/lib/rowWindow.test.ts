import { describe, expect, it } from "vitest";
import { rowSpan, windowPieces, type Piece } from "./rowWindow";

describe("rowSpan", () => {
  it.each([
    // count, row, top, bottom, overscan → span
    [2000, 26, 0, 520, 8, [0, 28]],
    [2000, 26, 2600, 3120, 8, [92, 128]],
    [2000, 26, 51_480, 52_000, 8, [1972, 2000]],
    // The list starts below the view: nothing of it shows but the overscan.
    [2000, 26, -1000, -480, 8, [0, 0]],
    // The list ends above the view.
    [10, 34, 1000, 1400, 2, [10, 10]],
    [0, 34, 0, 400, 8, [0, 0]],
  ] as const)("%i rows of %i px, view %i–%i, overscan %i", (count, row, top, bottom, overscan, span) => {
    expect(rowSpan(count, row, top, bottom, overscan)).toEqual(span);
  });
});

describe("windowPieces", () => {
  const drawn = (pieces: Piece[]) => pieces.flatMap((p) => ("index" in p ? [p.index] : []));
  const rows = (pieces: Piece[]) => pieces.reduce((n, p) => n + ("index" in p ? 1 : p.rows), 0);

  it.each([
    // count, span, kept → drawn rows
    [100, [10, 20], [0, 99], [0, ...Array.from({ length: 10 }, (_, i) => 10 + i), 99]],
    [5, [0, 5], [0, 4], [0, 1, 2, 3, 4]],
    // A kept row far from the view (the focused one) is drawn in its place.
    [100, [0, 3], [50, 0, 99, 2], [0, 1, 2, 50, 99]],
    // Kept rows out of range are ignored, and so is a span of a list that was longer.
    [3, [0, 0], [-1, 7], []],
    [3, [0, 28], [0, 2], [0, 1, 2]],
  ] as const)("%i rows, span %j, kept %j", (count, span, kept, expected) => {
    const pieces = windowPieces(count, [span[0], span[1]], [...kept]);
    expect(drawn(pieces)).toEqual(expected);
    // Gaps and rows together always stand for the whole list, so the scroll height is right.
    expect(rows(pieces)).toBe(count);
    // No two gaps follow each other.
    pieces.forEach((p, i) => i > 0 && expect("rows" in p && "rows" in pieces[i - 1]).toBe(false));
  });
});
