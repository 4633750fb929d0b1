import { describe, expect, it } from "vitest";
import * as F from "./formatting";
import * as T from "./tables";

// Applies an edit to a text written with "[" and "]" around the selection or "|" at the cursor.
function run(marked: string, f: (text: string, r: F.Range) => F.RangeEdit): string {
  const cursor = marked.indexOf("|");
  const text = marked.replace(/[[\]|]/g, "");
  const range = cursor >= 0 ? { from: cursor, to: cursor } : { from: marked.indexOf("["), to: marked.indexOf("]") - 1 };
  const e = f(text, range);
  let out = text;
  for (const c of [...e.changes].sort((a, b) => b.from - a.from)) out = out.slice(0, c.from) + c.insert + out.slice(c.to);
  const { from, to } = e.range;
  return from === to ? out.slice(0, from) + "|" + out.slice(from) : out.slice(0, from) + "[" + out.slice(from, to) + "]" + out.slice(to);
}

describe("toggle_wrap", () => {
  it.each([
    ["a wo|rd b", "**", "a **wo|rd** b"],
    ["a **wo|rd** b", "**", "a wo|rd b"],
    ["a **wo|rd** b", "*", "a ***wo|rd*** b"],
    ["a ***wo|rd*** b", "**", "a *wo|rd* b"],
    ["a *wo|rd* b", "*", "a wo|rd b"],
    ["a [word] b", "~~", "a ~~[word]~~ b"],
    ["a ~~[word]~~ b", "~~", "a [word] b"],
    ["a [==word==] b", "==", "a [word] b"],
    ["a [**] b", "**", "a **[**]** b"],
    ["x | y", "**", "x **|** y"],
    ["x **|** y", "**", "x | y"],
    ["a [two words] b", "`", "a `[two words]` b"],
  ])("%s with %s", (text, marker, want) => {
    expect(run(text, (t, r) => F.toggleWrap(t, r, marker))).toBe(want);
  });
});

describe("other formatting", () => {
  it.each([
    ["a **~~wo|rd~~** b", "a [word] b"],
    ["[**a** and `b`]", "[a and b]"],
  ])("clear formatting of %s", (text, want) => {
    expect(run(text, F.clearFormatting)).toBe(want);
  });

  it.each([
    ["see [https://x.org/a]", "see [|](https://x.org/a)"],
    ["see [docs]", "see [docs]([url])"],
    ["see | now", "see [|](url) now"],
  ])("make link of %s", (text, want) => {
    expect(run(text, F.makeLink)).toBe(want);
  });

  it.each([
    ["# a", "h1"], ["## a", "h2"], ["### a", "h3"], ["#### a", "text"], ["> a", "quote"], ["  - [x] a", "task"],
    ["3) a", "numbered"], ["* a", "bullet"], ["plain", "text"],
  ])("block type of %j is %s", (line, want) => {
    expect(F.blockType(line)).toBe(want);
  });

  it("turns lines into a numbered list counting from 1, and headings lose their indentation", () => {
    expect(F.turnInto(["- a", "  * [ ] b", "## c"], "numbered")).toEqual(["1. a", "  2. b", "3. c"]);
    expect(F.turnInto(["  > q", "1. x"], "h2")).toEqual(["## q", "## x"]);
    expect(F.turnInto(["# t"], "task")).toEqual(["- [ ] t"]);
  });
});

describe("tables", () => {
  it("formats columns to equal widths of at least 3 and keeps the alignments", () => {
    expect(T.formatTable(["a|bb|c", ":-|:-:|-:", "long cell|x", "é|\\| pipe|z|extra"])).toEqual([
      "| a         |   bb    |   c |       |",
      "| :-------- | :-----: | --: | ----- |",
      "| long cell |    x    |     |       |",
      "| é         | \\| pipe |   z | extra |",
    ]);
    expect(T.formatTable(["| a |"])).toBeUndefined();
    expect(T.formatTable(["| a |", "| b |"])).toBeUndefined();
  });

  it("splits cells at unescaped pipes only", () => {
    expect(T.splitCells("| a \\| b | c |")).toEqual(["a \\| b", "c"]);
    expect(T.splitCells("a | b \\|")).toEqual(["a", "b \\|"]);
    expect(T.isDelimiterRow("|---|:--:|")).toBe(true);
    expect(T.isDelimiterRow("|---|x|")).toBe(false);
  });

  it("keeps the cursor in its cell at its offset across formatting", () => {
    const before = "|a|bcd|";
    const place = T.cellPlace(before, 4); // between b and c
    expect(place).toEqual({ cell: 1, offset: 1 });
    const after = T.formatTable([before, "|-|-|"])![0];
    expect(after.slice(0, T.placeInRow(after, place))).toBe("| a   | b");
    expect(T.placeInRow(after, T.cellPlace(before, 7))).toBe(after.length);
    const bare = "a|bc";
    expect(T.cellPlace(bare, 1)).toEqual({ cell: 0, offset: 1 });
  });

  it("lists the cells Tab moves through, blank ones included", () => {
    const lines = ["| h1 | h2 |", "| -- | -- |", "| x  |    |"];
    const starts = [0, 12, 24];
    const text = lines.join("\n");
    const cells = T.tableCells(lines, starts);
    expect(cells.map((c) => text.slice(c.from, c.to))).toEqual(["h1", "h2", "x", ""]);
    expect(T.currentCell(cells, cells[2].from + 1)).toBe(2);
    expect(T.currentCell(cells, 1)).toBe(0);
    expect(T.currentCell(cells, 0)).toBe(-1);
  });
});
