// Search across the settings: a query's terms, which rows they match, the parts of a title to
// highlight and the texts of the result count. Pure.

export function searchTerms(query: string): string[] {
  return query.toLowerCase().split(/\s+/).filter(Boolean);
}

// A row matches when every term occurs in the text made of its tab label, the titles of the
// sections that hold it, its title, its description and its keywords.
export function rowMatches(terms: string[], parts: (string | undefined)[]): boolean {
  const text = parts.filter(Boolean).join(" ").toLowerCase();
  return terms.every((t) => text.includes(t));
}

// The title cut into plain and matching pieces: every occurrence of every term, ignoring case,
// with overlapping matches merged.
export function highlightParts(title: string, terms: string[]): { text: string; hit: boolean }[] {
  const lower = title.toLowerCase();
  const hit = new Array<boolean>(title.length).fill(false);
  for (const t of terms) {
    for (let i = lower.indexOf(t); i >= 0 && t; i = lower.indexOf(t, i + 1)) hit.fill(true, i, i + t.length);
  }
  const parts: { text: string; hit: boolean }[] = [];
  for (let i = 0; i < title.length; i++) {
    const last = parts[parts.length - 1];
    if (last && last.hit === hit[i]) last.text += title[i];
    else parts.push({ text: title[i], hit: hit[i] });
  }
  return parts;
}

export function resultCount(n: number): string {
  return n === 1 ? "1 result" : `${n} results`;
}

export function nothingMatches(query: string): string {
  return `Nothing matches “${query.trim()}”.`;
}
