// The editor's formatting commands on plain text: wrapping a range in a marker or taking it off,
// clearing the marks, making a link, the type of a line and turning lines into another type.
// Each works on one range and gives its changes (positions in the text) and the range after them.
// Pure.
import type { TextChange } from "./frontMatter";

export type Range = { from: number; to: number };
export type RangeEdit = { changes: TextChange[]; range: Range };

const WORD = /[\p{L}\p{N}_]/u;

export function wordAt(text: string, pos: number): Range | undefined {
  let from = pos;
  let to = pos;
  while (from > 0 && WORD.test(text[from - 1])) from--;
  while (to < text.length && WORD.test(text[to])) to++;
  return from < to ? { from, to } : undefined;
}

function run(text: string, at: number, step: 1 | -1, c: string): number {
  let n = 0;
  for (let i = step > 0 ? at : at - 1; n < 3 && i >= 0 && i < text.length && text[i] === c; i += step) n++;
  return n;
}

function fits(marker: string, count: number): boolean {
  if (marker === "*") return count === 1 || count === 3;
  if (marker === "**") return count >= 2;
  return count >= marker.length;
}

export function toggleWrap(text: string, range: Range, marker: string): RangeEdit {
  const len = marker.length;
  const c = marker[0];
  let { from, to } = range;
  const cursor = from === to ? from : undefined;
  if (cursor !== undefined) {
    const w = wordAt(text, cursor);
    if (w) ({ from, to } = w);
  }
  if (fits(marker, Math.min(run(text, from, -1, c), run(text, to, 1, c)))) {
    const changes = [{ from: from - len, to: from, insert: "" }, { from: to, to: to + len, insert: "" }];
    const moved = cursor ?? from;
    return { changes, range: cursor !== undefined ? { from: moved - len, to: moved - len } : { from: from - len, to: to - len } };
  }
  const inside = Math.min(run(text, from, 1, c), run(text, to, -1, c));
  if (to - from > 2 * len && fits(marker, inside)) {
    const changes = [{ from, to: from + len, insert: "" }, { from: to - len, to, insert: "" }];
    return { changes, range: { from, to: to - 2 * len } };
  }
  if (from === to) return { changes: [{ from, to, insert: marker + marker }], range: { from: from + len, to: from + len } };
  const changes = [{ from, to: from, insert: marker }, { from: to, to, insert: marker }];
  if (cursor !== undefined) return { changes, range: { from: cursor + len, to: cursor + len } };
  return { changes, range: { from: from + len, to: to + len } };
}

const MARK_CHAR = /[*~=`]/;

export function clearFormatting(text: string, range: Range): RangeEdit {
  let { from, to } = range;
  if (from === to) {
    const w = wordAt(text, from);
    if (w) ({ from, to } = w);
  }
  while (from > 0 && MARK_CHAR.test(text[from - 1])) from--;
  while (to < text.length && MARK_CHAR.test(text[to])) to++;
  const cleaned = text.slice(from, to).replace(/\*\*|~~|==|`|\*/g, "");
  return { changes: [{ from, to, insert: cleaned }], range: { from, to: from + cleaned.length } };
}

export function makeLink(text: string, range: Range): RangeEdit {
  let { from, to } = range;
  if (from === to) {
    const w = wordAt(text, from);
    if (w) ({ from, to } = w);
  }
  const selected = text.slice(from, to);
  if (/^[A-Za-z][A-Za-z0-9+.-]*:\/\/\S+$/.test(selected)) {
    return { changes: [{ from, to, insert: `[](${selected})` }], range: { from: from + 1, to: from + 1 } };
  }
  const insert = `[${selected}](url)`;
  if (selected === "") return { changes: [{ from, to, insert }], range: { from: from + 1, to: from + 1 } };
  const url = from + selected.length + 3;
  return { changes: [{ from, to, insert }], range: { from: url, to: url + 3 } };
}

export type BlockType = "text" | "h1" | "h2" | "h3" | "bullet" | "numbered" | "task" | "quote";

export function blockType(line: string): BlockType {
  const s = line.replace(/^\s+/, "");
  if (s.startsWith("# ")) return "h1";
  if (s.startsWith("## ")) return "h2";
  if (s.startsWith("### ")) return "h3";
  if (s.startsWith(">")) return "quote";
  if (/^[-*+] \[[ xX]\] /.test(s)) return "task";
  if (/^\d+[.)]/.test(s)) return "numbered";
  if (/^[-*+](\s|$)/.test(s)) return "bullet";
  return "text";
}

const PREFIX = /^(#{1,6}\s+|>\s?|[-*+]\s+\[[ xX]\]\s+|[-*+]\s+|\d+[.)]\s*)/;

// The lines after "turn into": each loses its indentation (kept for lists and text) and its
// prefix and takes the new one; numbered lines count from 1.
export function turnInto(lines: string[], type: BlockType): string[] {
  const keepIndent = type === "bullet" || type === "numbered" || type === "task" || type === "text";
  return lines.map((line, i) => {
    const indent = /^\s*/.exec(line)![0];
    const rest = line.slice(indent.length).replace(PREFIX, "");
    const prefix = { text: "", h1: "# ", h2: "## ", h3: "### ", bullet: "- ", numbered: `${i + 1}. `, task: "- [ ] ", quote: "> " }[type];
    return (keepIndent ? indent : "") + prefix + rest;
  });
}
