// Inline tags, by the rule the index reads them with: a "#" at the start of a line or after white
// space or "(", an ASCII letter, then word characters, "/" and "-". Code never holds tags, and
// neither does the markup of a README: a link's or image's destination ("](#usage)"), a reference
// definition, an HTML comment, an <svg>, <style> or <script> block ("url(#a)", "#fff") and any
// other HTML tag with its attributes. The editor's pills find the same pattern outside those
// nodes of its parse; the browser demo reads a note's tags from its text with `inlineTags`. Pure.

// Group 1 is the tag without its "#"; the match may begin with the character before the "#".
export const INLINE_TAG = /(?:^|[\s(])#([A-Za-z][\p{L}\p{N}_/-]*)/gmu;

const FENCED = /^(```|~~~)[\s\S]*?^(```|~~~)[^\n]*$/gm;
const INLINE_CODE = /`[^`\n]*`/g;
const NOT_PROSE =
  /<(svg|style|script)\b[^>]*>[\s\S]*?<\/\1\s*>|<!--[\s\S]*?-->|<\/?[a-z][a-z0-9-]*(?:\s[^<>]*)?\/?>|\]\([^)\n]*\)|^ {0,3}\[[^\]\n]+\]:[^\n]*/gim;

// A note body without its code, where the index reads no heading, link or tag: fenced blocks
// leave their line breaks, inline code goes.
export function withoutCode(body: string): string {
  return body.replace(FENCED, (m) => "\n".repeat(m.split("\n").length - 1)).replace(INLINE_CODE, "");
}

// A note body's inline tags in order, each once.
export function inlineTags(body: string): string[] {
  // Markup is blanked rather than cut, so that what stood on either side never joins up.
  const prose = withoutCode(body).replace(NOT_PROSE, (m) => m.replace(/[^\n]/g, " "));
  return [...new Set([...prose.matchAll(INLINE_TAG)].map((m) => m[1]))];
}
