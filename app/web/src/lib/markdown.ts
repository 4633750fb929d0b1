// The small Markdown reader behind answers, note previews and embeds: blocks and inlines (safe to
// show while the text is still arriving), the numbering of [[citations]], the paced reveal, the
// outline of a note's headings and the section under one, and the text a note preview shows.
// Pure.

export type Inline =
  | { kind: "text"; text: string }
  | { kind: "br" }
  | { kind: "code"; text: string }
  | { kind: "strong" | "em" | "strike"; children: Inline[] }
  | { kind: "link"; children: Inline[]; href: string }
  | { kind: "cite"; name: string };

export type Align = "left" | "center" | "right" | "none";

export type Block =
  | { kind: "paragraph"; inlines: Inline[] }
  | { kind: "heading"; level: number; inlines: Inline[] }
  | { kind: "quote"; blocks: Block[] }
  | { kind: "list"; ordered: boolean; start: number; items: Block[][] }
  | { kind: "code"; lang: string; text: string }
  | { kind: "rule" }
  | { kind: "table"; head: Inline[][]; align: Align[]; rows: Inline[][][] };

type Raw =
  | { kind: "paragraph"; text: string }
  | { kind: "heading"; level: number; text: string }
  | { kind: "quote"; blocks: Raw[] }
  | { kind: "list"; ordered: boolean; start: number; items: Raw[][] }
  | { kind: "code"; lang: string; text: string }
  | { kind: "rule" }
  | { kind: "table"; head: string[]; align: Align[]; rows: string[][] };

const FENCE = /^ {0,3}(`{3,}|~{3,})([\w+-]*)/;
const RULE = /^ {0,3}([-*_])(?: *\1){2,} *$/;
const HEADING = /^ {0,3}(#{1,6})\s+(.*)$/;
const QUOTE = /^ {0,3}> ?/;
const ITEM = /^(\s*)([-*+]|\d{1,9}[.)])\s+(.*)$/;
const SEPARATOR = /^\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;

const blank = (l: string) => l.trim() === "";
const indentOf = (l: string) => /^\s*/.exec(l)![0].length;

function startsBlock(line: string): boolean {
  return FENCE.test(line) || RULE.test(line) || HEADING.test(line) || QUOTE.test(line) || ITEM.test(line);
}

export function headingText(text: string): string {
  return text.replace(/(^|\s+)#+\s*$/, "").trim();
}

export function tableCells(line: string): string[] {
  let t = line.trim();
  if (t.startsWith("|")) t = t.slice(1);
  if (t.endsWith("|") && !t.endsWith("\\|")) t = t.slice(0, -1);
  return t.split(/(?<!\\)\|/).map((c) => c.trim().replaceAll("\\|", "|"));
}

function alignOf(cell: string): Align {
  const l = cell.startsWith(":");
  const r = cell.endsWith(":");
  return l && r ? "center" : r ? "right" : l ? "left" : "none";
}

function blocks(lines: string[]): Raw[] {
  const out: Raw[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (blank(line)) {
      i++;
      continue;
    }
    const fence = FENCE.exec(line);
    if (fence) {
      const body: string[] = [];
      i++;
      while (i < lines.length && !lines[i].trim().startsWith(fence[1])) body.push(lines[i++]);
      i++;
      out.push({ kind: "code", lang: fence[2], text: body.join("\n") });
      continue;
    }
    if (RULE.test(line)) {
      out.push({ kind: "rule" });
      i++;
      continue;
    }
    const h = HEADING.exec(line);
    if (h) {
      out.push({ kind: "heading", level: h[1].length, text: headingText(h[2]) });
      i++;
      continue;
    }
    if (QUOTE.test(line)) {
      const inner: string[] = [];
      while (i < lines.length && !blank(lines[i]) && QUOTE.test(lines[i])) inner.push(lines[i++].replace(QUOTE, ""));
      out.push({ kind: "quote", blocks: blocks(inner) });
      continue;
    }
    if (ITEM.test(line)) {
      i = list(lines, i, out);
      continue;
    }
    if (line.includes("|") && i + 1 < lines.length && SEPARATOR.test(lines[i + 1]) && lines[i + 1].includes("-")) {
      const head = tableCells(line);
      const align = tableCells(lines[i + 1]).map(alignOf);
      const rows: string[][] = [];
      i += 2;
      while (i < lines.length && !blank(lines[i]) && lines[i].includes("|")) rows.push(tableCells(lines[i++]));
      out.push({ kind: "table", head, align, rows });
      continue;
    }
    const para = [line];
    i++;
    while (i < lines.length && !blank(lines[i]) && !startsBlock(lines[i])) para.push(lines[i++]);
    out.push({ kind: "paragraph", text: para.join("\n") });
  }
  return out;
}

function list(lines: string[], start: number, out: Raw[]): number {
  const first = ITEM.exec(lines[start])!;
  const indent = first[1].length;
  const ordered = /\d/.test(first[2]);
  const items: string[][] = [];
  let item = [first[3]];
  let column = indent + first[2].length + 1;
  let i = start + 1;
  for (; i < lines.length; i++) {
    const line = lines[i];
    const m = ITEM.exec(line);
    if (m && Math.abs(m[1].length - indent) <= 1 && /\d/.test(m[2]) === ordered) {
      items.push(item);
      item = [m[3]];
      column = m[1].length + m[2].length + 1;
      continue;
    }
    if (blank(line)) {
      let j = i + 1;
      while (j < lines.length && blank(lines[j])) j++;
      const next = lines[j];
      const nm = next === undefined ? null : ITEM.exec(next);
      if (next !== undefined && (indentOf(next) > indent || (nm && nm[1].length >= indent))) {
        item.push("");
        continue;
      }
      break;
    }
    const ind = indentOf(line);
    if (ind > indent) {
      item.push(line.slice(Math.min(ind, column)));
      continue;
    }
    if (!startsBlock(line) && !blank(item[item.length - 1])) {
      item.push(line.trim());
      continue;
    }
    break;
  }
  items.push(item);
  out.push({ kind: "list", ordered, start: ordered ? parseInt(first[2], 10) : 1, items: items.map(blocks) });
  return i;
}

// --- Inlines ---------------------------------------------------------------------------------

const ESCAPABLE = new Set(["\\", "`", "*", "_", "[", "]", "#", "+", "-", ".", "!", "|", "~"]);
const isWord = (c: string | undefined) => c !== undefined && /[\p{L}\p{N}_]/u.test(c);

export function parseInlines(text: string, streaming = false): Inline[] {
  const out: Inline[] = [];
  let buf = "";
  const flush = () => {
    if (buf) out.push({ kind: "text", text: buf });
    buf = "";
  };
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === "\\" && ESCAPABLE.has(text[i + 1])) {
      buf += text[i + 1];
      i += 2;
      continue;
    }
    if (c === "\n") {
      flush();
      out.push({ kind: "br" });
      i++;
      continue;
    }
    if (c === "`") {
      const close = text.indexOf("`", i + 1);
      if (close > i + 1) {
        flush();
        out.push({ kind: "code", text: text.slice(i + 1, close) });
        i = close + 1;
        continue;
      }
      if (close < 0 && streaming && i + 1 < text.length) {
        flush();
        out.push({ kind: "code", text: text.slice(i + 1) });
        break;
      }
      buf += c;
      i++;
      continue;
    }
    if (text.startsWith("[[", i)) {
      const close = text.indexOf("]]", i + 2);
      if (close > i + 2) {
        flush();
        out.push({ kind: "cite", name: text.slice(i + 2, close).split(/[|#]/)[0].trim() });
        i = close + 2;
        continue;
      }
      if (close < 0 && streaming && !text.includes("\n", i)) break;
    }
    if (c === "[") {
      const m = /^\[([^\]\n]*)\]\(([^)\s]*)\)/.exec(text.slice(i));
      if (m) {
        flush();
        out.push({ kind: "link", children: parseInlines(m[1]), href: m[2] });
        i += m[0].length;
        continue;
      }
    }
    const pair = text.startsWith("**", i) ? "**" : text.startsWith("__", i) ? "__" : text.startsWith("~~", i) ? "~~" : "";
    if (pair) {
      const close = text.indexOf(pair, i + 2);
      const kind = pair === "~~" ? "strike" : "strong";
      if (close > i + 2) {
        flush();
        out.push({ kind, children: parseInlines(text.slice(i + 2, close), false) });
        i = close + 2;
        continue;
      }
      if (close < 0 && streaming && i + 2 < text.length) {
        flush();
        out.push({ kind, children: parseInlines(text.slice(i + 2), true) });
        break;
      }
    }
    if ((c === "*" || c === "_") && text[i + 1] !== undefined && !/\s/.test(text[i + 1]) && text[i + 1] !== c && (c === "*" || !isWord(text[i - 1]))) {
      let close = -1;
      for (let j = i + 2; j < text.length; j++) {
        if (text[j] !== c || text[j - 1] === c || text[j + 1] === c || /\s/.test(text[j - 1])) continue;
        if (c === "_" && isWord(text[j + 1])) continue;
        close = j;
        break;
      }
      if (close > 0) {
        flush();
        out.push({ kind: "em", children: parseInlines(text.slice(i + 1, close)) });
        i = close + 1;
        continue;
      }
      if (streaming && c === "*") {
        flush();
        out.push({ kind: "em", children: parseInlines(text.slice(i + 1), true) });
        break;
      }
    }
    buf += c;
    i++;
  }
  flush();
  return out;
}

function finish(raw: Raw[], streaming: boolean): Block[] {
  return raw.map((b, n) => {
    const s = streaming && n === raw.length - 1;
    switch (b.kind) {
      case "paragraph":
        return { kind: "paragraph", inlines: parseInlines(b.text, s) };
      case "heading":
        return { kind: "heading", level: b.level, inlines: parseInlines(b.text, s) };
      case "quote":
        return { kind: "quote", blocks: finish(b.blocks, s) };
      case "list":
        return { kind: "list", ordered: b.ordered, start: b.start, items: b.items.map((it, k) => finish(it, s && k === b.items.length - 1)) };
      case "table": {
        const width = b.head.length;
        const fit = (row: string[]) => Array.from({ length: width }, (_, k) => row[k] ?? "");
        return {
          kind: "table",
          head: b.head.map((c) => parseInlines(c)),
          align: fit(b.align as string[]).map((a) => (a || "none") as Align),
          rows: b.rows.map((r, k) => fit(r).map((c, j) => parseInlines(c, s && k === b.rows.length - 1 && j === width - 1))),
        };
      }
      default:
        return b;
    }
  });
}

export function parseReply(text: string, streaming = false): Block[] {
  return finish(blocks(text.replace(/\r\n?/g, "\n").split("\n")), streaming);
}

// --- Citations -----------------------------------------------------------------------------------

export function nameKey(name: string): string {
  return name.slice(name.lastIndexOf("/") + 1).replace(/\.md$/i, "").trim().toLowerCase();
}

// The number of each cited name key, in order of first appearance.
export function citationOrder(text: string): Map<string, number> {
  const out = new Map<string, number>();
  for (const m of text.matchAll(/\[\[([^\]|#\n]*)/g)) {
    const key = nameKey(m[1]);
    if (key && !out.has(key)) out.set(key, out.size + 1);
  }
  return out;
}

// The paced reveal: how far the shown part moves in `dt` milliseconds.
export function revealStep(shown: number, length: number, dt: number): number {
  const backlog = length - shown;
  return Math.min(length, shown + (Math.max(60, 3 * backlog) * Math.min(dt, 100)) / 1000);
}

// --- Headings and previews -------------------------------------------------------------------------

export type HeadingOutline = { level: number; text: string; at: number };

export function frontMatterEnd(text: string): number {
  const m = /^---[ \t]*\r?\n/.exec(text);
  if (!m) return 0;
  const close = /^(?:---|\.\.\.)[ \t]*(?:\r?\n|$)/m;
  const rest = text.slice(m[0].length);
  const c = close.exec(rest);
  return c ? m[0].length + c.index + c[0].length : 0;
}

export function headingOutline(text: string): HeadingOutline[] {
  const out: HeadingOutline[] = [];
  let at = frontMatterEnd(text);
  let fence = "";
  while (at < text.length) {
    const nl = text.indexOf("\n", at);
    const end = nl < 0 ? text.length : nl + 1;
    const line = text.slice(at, nl < 0 ? text.length : nl).replace(/\r$/, "");
    const f = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (f) {
      if (!fence) fence = f[1];
      else if (f[1].startsWith(fence)) fence = "";
    } else if (!fence) {
      const h = /^ {0,3}(#{1,6})[ \t]+(.*\S.*)$/.exec(line);
      if (h) {
        const t = headingText(h[2]);
        if (t) out.push({ level: h[1].length, text: t, at });
      }
    }
    at = end;
  }
  return out;
}

const norm = (s: string) => s.trim().replace(/\s+/g, " ").toLowerCase();

export function headingSection(text: string, heading: string): string | undefined {
  const outline = headingOutline(text);
  const i = outline.findIndex((h) => norm(h.text) === norm(heading));
  if (i < 0) return undefined;
  const next = outline.slice(i + 1).find((h) => h.level <= outline[i].level);
  return text.slice(outline[i].at, next?.at ?? text.length);
}

export function stripFrontMatter(text: string): string {
  // An empty block ("---" right after "---") is a block too.
  const m = /^---\r?\n(?:[\s\S]*?\r?\n)?(?:---|\.\.\.)[ \t]*(?:\r?\n|$)/.exec(text);
  return m ? text.slice(m[0].length) : text;
}

// The text a note preview or an embed shows.
export function previewText(text: string, heading?: string): string {
  let t = stripFrontMatter(text);
  if (heading) t = headingSection(t, heading) ?? t;
  return t
    .replace(/!\[\[[^\]\n]*\]\]/g, "")
    .replace(/!\[[^\]\n]*\]\([^)\n]*\)/g, "")
    .replace(/^((?:\s*>)*\s*(?:[-*+]|\d+[.)])\s+)\[ \]/gm, "$1☐")
    .replace(/^((?:\s*>)*\s*(?:[-*+]|\d+[.)])\s+)\[[xX]\]/gm, "$1☑")
    .replace(/\[\[([^\]|#\n]*)(?:#([^\]|\n]*))?(?:\|([^\]\n]*))?\]\]/g, (_, target: string, heading?: string, alias?: string) => {
      if (alias !== undefined) return alias;
      const t2 = target.trim();
      const h = heading?.trim();
      return t2 && h ? `${t2} › ${h}` : t2 || h || "";
    })
    .replace(/^(\s*>\s*)\[!([^\]\s]+)\][+-]?[ \t]*(.*)$/gm, (_, lead: string, type: string, title: string) => {
      const shown = title.trim() || type.charAt(0).toUpperCase() + type.slice(1);
      return `${lead}**${shown}**`;
    });
}

// The last heading that starts at or before a position.
export function headingAt(outline: HeadingOutline[], pos: number): HeadingOutline | undefined {
  let found: HeadingOutline | undefined;
  for (const h of outline) {
    if (h.at > pos) break;
    found = h;
  }
  return found;
}
