import { describe, expect, it } from "vitest";
import { cellPlace, currentCell, formatTable, isDelimiterRow, placeInRow, splitCells, tableCells } from "./tables";

describe("table rows", () => {
  it.each([
    ["| a | b |", ["a", "b"]],
    ["a | b", ["a", "b"]],
    ["| a \\| b | c \\|", ["a \\| b", "c \\|"]],
    ["|  |", [""]],
  ])("splits %j", (line, want) => {
    expect(splitCells(line)).toEqual(want);
  });

  it.each([
    ["|---|:--|--:|:-:|", true],
    ["--- | ---", true],
    ["| a | --- |", false],
    ["| :: |", false],
  ])("%j is a delimiter row: %s", (line, want) => {
    expect(isDelimiterRow(line)).toBe(want);
  });
});

describe("formatting a table", () => {
  it.each([
    [
      "pads columns to their widest cell, at least 3, by alignment",
      ["|Name|Qty|Note|Where|", "|:-|-:|:-:|-|", "|apple|12|ripe|x|", "|fig|3"],
      ["| Name  | Qty | Note | Where |", "| :---- | --: | :--: | ----- |", "| apple |  12 | ripe | x     |", "| fig   |   3 |      |       |"],
    ],
    ["counts code points, not UTF-16 units", ["| 😀 | b |", "|-|-|"], ["| 😀   | b   |", "| --- | --- |"]],
    ["centres with the smaller half on the left", ["| x |", "|:-:|", "| ab |", "| abcdef |"], ["|   x    |", "| :----: |", "|   ab   |", "| abcdef |"]],
  ])("%s", (_, lines, want) => {
    expect(formatTable(lines)).toEqual(want);
  });

  it.each([[["| a |"]], [["| a |", "| b |"]]])("leaves %j alone", (lines) => {
    expect(formatTable(lines)).toBeUndefined();
  });
});

describe("the cursor in a row", () => {
  it.each([
    // row before, column, row after, column after
    ["|a|bc|", 4, "| a   | bc  |", 9],
    ["|a|bc|", 1, "| a   | bc  |", 2],
    ["|a|bc|", 6, "| a   | bc  |", 13],
    ["| a |  |", 6, "| a   |     |", 8],
  ])("%j at %i lands in %j at %i", (before, col, after, want) => {
    expect(placeInRow(after, cellPlace(before, col))).toBe(want);
  });
});

describe("cells for Tab", () => {
  const lines = ["| a | bb |", "|---|---|", "| c |  |"];
  const starts = [0, 11, 21];
  const cells = tableCells(lines, starts);
  it("lists the cells of every row but the delimiter, over their trimmed text", () => {
    expect(cells).toEqual([
      { from: 2, to: 3 },
      { from: 6, to: 8 },
      { from: 23, to: 24 },
      { from: 27, to: 27 },
    ]);
  });
  it.each([
    [0, -1],
    [1, 0],
    [5, 1],
    [9, 1],
    [22, 2],
    [28, 3],
  ])("position %i is in cell %i", (pos, want) => {
    expect(currentCell(cells, pos)).toBe(want);
  });
});
