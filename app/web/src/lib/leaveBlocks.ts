// Leaving a block of a note with one key: the block around a position (fenced code, a table or a
// display formula) and the edit that puts the cursor on a line of its own after it, closing an
// unclosed fence on the way. Pure.
import type { Tree } from "@lezer/common";
import { scanRichBlocks } from "./richBlocks";

export type Span = { from: number; to: number };

// A block from its first line's start to its last line's end; `close` is the fence an unclosed
// code block still needs.
export type LeaveBlock = Span & { kind: "code" | "table" | "math"; close?: string };

export type Edit = { changes: { from: number; to?: number; insert: string }[]; cursor: number };

const FENCE = /`{3,}|~{3,}/;
// Display formulas are looked for only this near the position's line.
const MATH_REACH = 2000;

// The fenced code block of a Markdown parse tree holding `pos`, by its lines. Its last line closes
// it when it is a fence of the opening's character at least as long, after the same containers
// (quote marks, list indent); otherwise the opening fence, after those containers, closes it.
export function fenceAt(tree: Tree, text: string, pos: number, start = 0): LeaveBlock | undefined {
  let node: { from: number; to: number } | undefined;
  tree.iterate({
    enter: (n) => {
      if (n.to < pos || n.from > pos || node) return false;
      if (n.name !== "FencedCode") return;
      if (n.from >= start) node = { from: n.from, to: n.to };
      return false;
    },
  });
  if (!node) return undefined;
  const from = text.lastIndexOf("\n", node.from - 1) + 1;
  // An unclosed block takes the blank lines after its text along.
  const nl = text.indexOf("\n", node.to);
  const to = nl < 0 ? text.length : nl;
  const firstEnd = text.indexOf("\n", from);
  const first = text.slice(from, firstEnd < 0 ? text.length : firstEnd);
  const mark = FENCE.exec(first);
  if (!mark) return { kind: "code", from, to };
  const lastFrom = text.lastIndexOf("\n", to - 1) + 1;
  const close = /^[\s>]*(`{3,}|~{3,})[ \t]*$/.exec(text.slice(lastFrom, to));
  const closed = lastFrom > from && !!close && close[1][0] === mark[0][0] && close[1].length >= mark[0].length;
  // The containers before the opening fence: quote marks stay, list marks become their width.
  const prefix = first.slice(0, mark.index).replace(/[^\s>]/g, " ");
  return closed ? { kind: "code", from, to } : { kind: "code", from, to, close: prefix + mark[0] };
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

// The block around `pos`, looking outward: fenced code, a table (both as the editor's parse tree
// finds them), else a display formula.
export function enclosingBlock(tree: Tree, text: string, pos: number, { start = 0, tables = [] }: { start?: number; tables?: Span[] } = {}): LeaveBlock | undefined {
  const code = fenceAt(tree, text, pos, start);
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
