// How a note's title is shown. The stored title is the note's own text (links resolve by it), and
// READMEs often open with badges, links, entities and emphasis; wherever a title is displayed it
// is reduced to the plain text a reader sees, and a title that leaves nothing is the file name.
// Pure.
import { lastName } from "./explorer";

const ENTITIES: Record<string, string> = {
  amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: " ", middot: "·", bull: "•", hellip: "…",
  mdash: "—", ndash: "–", laquo: "«", raquo: "»", lsquo: "‘", rsquo: "’", ldquo: "“", rdquo: "”",
  copy: "©", reg: "®", trade: "™", times: "×", rarr: "→", larr: "←", harr: "↔", hearts: "♥", star: "☆",
};

function decodeEntities(text: string): string {
  return text.replace(/&(?:#(\d{1,7})|#[xX]([0-9a-fA-F]{1,6})|([A-Za-z]+));/g, (whole, dec, hex, name) => {
    if (name !== undefined) return ENTITIES[name] ?? whole;
    const code = dec !== undefined ? parseInt(dec, 10) : parseInt(hex, 16);
    return code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff) ? String.fromCodePoint(code) : whole;
  });
}

// The title's text without Markdown and HTML markup: images become their alt text, links their
// label, wiki links their label or target, tags and code marks go, entities are decoded.
export function plainTitle(title: string): string {
  let t = title;
  t = t.replace(/`([^`]*)`/g, "$1");
  // Images first: a linked badge is an image inside a link's label.
  for (let last = ""; last !== t; ) {
    last = t;
    t = t.replace(/!\[([^\][]*)\]\([^()]*(?:\([^()]*\)[^()]*)*\)/g, "$1");
    t = t.replace(/!\[([^\][]*)\]\[[^\]]*\]/g, "$1");
  }
  for (let last = ""; last !== t; ) {
    last = t;
    t = t.replace(/\[([^\][]*)\]\([^()]*(?:\([^()]*\)[^()]*)*\)/g, "$1");
    t = t.replace(/\[([^\][]*)\]\[[^\]]*\]/g, "$1");
  }
  t = t.replace(/!?\[\[([^\]|#]*)(?:#([^\]|]*))?(?:\|([^\]]*))?\]\]/g, (_, target: string, heading?: string, label?: string) =>
    (label ?? (target.trim() || heading || "")).trim(),
  );
  t = t.replace(/<(https?:\/\/[^>\s]+|[^>\s@]+@[^>\s]+)>/g, "$1");
  t = t.replace(/<\/?[A-Za-z][^<>]*>|<!--.*?-->/g, " ");
  t = t.replace(/(\*\*|__|~~)(?=\S)(.+?)(?<=\S)\1/g, "$2");
  t = t.replace(/(^|[^\w*])\*(?=\S)(.+?)(?<=\S)\*(?![\w*])/g, "$1$2");
  t = t.replace(/(^|[^\w])_(?=\S)(.+?)(?<=\S)_(?!\w)/g, "$1$2");
  t = decodeEntities(t);
  return t.replace(/\s+/g, " ").trim();
}

// The title as it is shown: its plain text, else the file name.
export function displayTitle(title: string, path: string): string {
  return plainTitle(title) || lastName(path);
}
