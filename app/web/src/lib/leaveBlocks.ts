// Leaving a block of a note with one key: the block around a position (fenced code, a table or a
// display formula) and the edit that puts the cursor on a line of its own after it, closing an
// unclosed fence on the way. Pure.
import { scanRichBlocks } from "./richBlocks";

export type Span = { from: number; to: number };

// A block from its first line's start to its last line's end; `close` is the fence an unclosed
// code block still needs.
export type LeaveBlock = Span & { kind: "code" | "table" | "math"; close?: string };

export type Edit = { changes: { from: number; to?: number; insert: string }[]; cursor: number };

const OPEN = /^ {0,3}(`{3,}|~{3,})(.*)$/;
const CLOSE = /^ {0,3}(`{3,}|~{3,})[ \t]*$/;
// Display formulas are looked for only this near the position's line.
const MATH_REACH = 2000;

// The fenced code block holding `pos`, reading fences from `start` (the end of the front matter).
// An unclosed fence runs to the end of the text.
export function fenceAt(text: string, pos: number, start = 0): LeaveBlock | undefined {
  let lineStart = text.lastIndexOf("\n", start - 1) + 1;
  let open: { from: number; fence: string } | null = null;
  while (lineStart <= text.length && (open || lineStart <= pos)) {
    const nl = text.indexOf("\n", lineStart);
    const lineEnd = nl < 0 ? text.length : nl;
    const line = text.slice(lineStart, lineEnd);
    if (open) {
      const c = CLOSE.exec(line);
      if (c && c[1][0] === open.fence[0] && c[1].length >= open.fence.length) {
        if (pos <= lineEnd) return { kind: "code", from: open.from, to: lineEnd };
        open = null;
      }
    } else {
      const o = OPEN.exec(line);
      // An info string after backticks may not hold a backtick (that line is inline code).
      if (o && !(o[1][0] === "`" && o[2].includes("`"))) open = { from: lineStart, fence: o[1] };
    }
    if (nl < 0) break;
    lineStart = nl + 1;
  }
  return open && pos >= open.from ? { kind: "code", from: open.from, to: text.length, close: open.fence } : undefined;
}

// The display formula holding `pos`, when "$$" occurs near its line.
export function mathAt(text: string, pos: number, start = 0): LeaveBlock | undefined {
  const lineFrom = text.lastIndexOf("\n", pos - 1) + 1;
  const nl = text.indexOf("\n", pos);
  const lineTo = nl < 0 ? text.length : nl;
  if (!text.slice(Math.max(0, lineFrom - MATH_REACH), lineTo + MATH_REACH).includes("$$")) return undefined;
  const b = scanRichBlocks(text, start).find((x) => x.kind === "block" && x.from <= pos && pos <= x.to);
  if (!b) return undefined;
  const end = text.indexOf("\n", b.to);
  return { kind: "math", from: text.lastIndexOf("\n", b.from - 1) + 1, to: end < 0 ? text.length : end };
}

// The block around `pos`, looking outward: fenced code, a table (the editor's parse finds them),
// else a display formula.
export function enclosingBlock(text: string, pos: number, { start = 0, tables = [] }: { start?: number; tables?: Span[] } = {}): LeaveBlock | undefined {
  const code = fenceAt(text, pos, start);
  if (code) return code;
  const table = tables.find((t) => t.from <= pos && pos <= t.to);
  if (table) return { kind: "table", from: table.from, to: table.to };
  return mathAt(text, pos, start);
}

const blank = (line: string | undefined) => line !== undefined && line.trim() === "";

// The line after the block: an unclosed fence is closed first (on the block's blank last line,
// else on a line of its own); without that, an existing blank line after the block takes the
// cursor, else a new line is made. Under a table a line must keep a blank line between: a line
// right under it would be read as one more row.
export function leaveEdit(text: string, block: LeaveBlock): Edit {
  const lastFrom = text.lastIndexOf("\n", block.to - 1) + 1;
  if (block.close) {
    if (lastFrom > block.from && blank(text.slice(lastFrom, block.to))) {
      return { changes: [{ from: lastFrom, to: block.to, insert: block.close + "\n" }], cursor: lastFrom + block.close.length + 1 };
    }
    return { changes: [{ from: block.to, insert: "\n" + block.close + "\n" }], cursor: block.to + block.close.length + 2 };
  }
  const after = block.to < text.length ? text.slice(block.to + 1).split("\n", 2) : [];
  if (block.kind === "table") {
    if (blank(after[0]) && blank(after[1])) return { changes: [], cursor: block.to + 1 + after[0].length + 1 };
    if (blank(after[0]) && after.length === 1) return { changes: [{ from: text.length, insert: "\n" }], cursor: text.length + 1 };
    return { changes: [{ from: block.to, insert: "\n\n" }], cursor: block.to + 2 };
  }
  if (blank(after[0])) return { changes: [], cursor: block.to + 1 };
  return { changes: [{ from: block.to, insert: "\n" }], cursor: block.to + 1 };
}
