import { describe, expect, it } from "vitest";
import { BLOCKS, keepsMenuOpen, opensBlockMenu, placeBlock, rankBlocks } from "./blocks";

describe("block ranking", () => {
  it.each([
    ["", BLOCKS.slice(0, 3).map((b) => b.id)],
    ["tab", ["table"]],
    ["TAB ", ["table"]],
    ["list", ["bullets", "numbers"]],
    ["h", ["h1", "h2", "h3"]],
    ["chart", ["gantt", "pie", "bar", "line", "quadrant"]],
    ["mermaid", ["flowchart", "sequence", "mindmap", "timeline", "gantt", "state", "class", "pie", "bar", "line", "quadrant"]],
    ["ote", ["quote", "link", "embed", "daily"]],
    ["zzz", []],
  ])("%j ranks %j first", (query, ids) => {
    expect(rankBlocks(query).slice(0, ids.length || undefined).map((b) => b.id)).toEqual(ids.length ? ids : []);
  });
});

describe("block menu", () => {
  it.each([
    ["", true], ["  ", true], ["text ", true], ["word", false], ["a\t", true],
  ])("a slash after %j opens: %s", (before, opens) => {
    expect(opensBlockMenu(before)).toBe(opens);
  });

  it.each([
    ["", true], ["tab", true], ["two words", true], ["don't", true], ["-x", true], ["x".repeat(31), false],
    [" x", false], ["a/b", false], ["tab ", true], ["zzz ", false], ["ü", true],
  ])("query %j keeps it open: %s", (query, open) => {
    expect(keepsMenuOpen(query)).toBe(open);
  });

  it.each([
    // An empty line, a blank one and a line holding only the range are replaced whole.
    ["a\n\nb", 2, 2, { from: 2, to: 2, keep: "", lead: "" }],
    ["a\n  \nb", 3, 3, { from: 2, to: 4, keep: "", lead: "" }],
    ["a\n/tab\nb", 2, 6, { from: 2, to: 6, keep: "", lead: "" }],
    // Text beside the range: the range goes and the block follows the line after a blank line.
    ["one two three", 4, 7, { from: 4, to: 13, keep: " three", lead: "\n\n" }],
    ["x\nsome text", 11, 11, { from: 11, to: 11, keep: "", lead: "\n\n" }],
  ])("a block for %j at %d..%d", (text, from, to, want) => {
    expect(placeBlock(text, { from, to })).toEqual(want);
  });
});
