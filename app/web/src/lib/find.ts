// The find panel's count: which match the selection is, or how many were found. Pure.

export const FIND_LIMIT = 1000;

// `count` stops at FIND_LIMIT; `current` is the 1-based number of the match the main selection
// covers, when it covers one.
export function findCountText(o: { empty: boolean; valid: boolean; count: number; current?: number }): { text: string; none: boolean } {
  if (o.empty) return { text: "", none: false };
  if (!o.valid) return { text: "Invalid", none: true };
  if (o.count === 0) return { text: "No results", none: true };
  const total = `${o.count}${o.count >= FIND_LIMIT ? "+" : ""}`;
  return { text: o.current ? `${o.current} of ${total}` : `${total} found`, none: false };
}
