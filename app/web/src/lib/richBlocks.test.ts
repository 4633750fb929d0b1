import { describe, expect, it } from "vitest";
import { BLOCKS, keepsMenuOpen, rankBlocks } from "./blocks";
import * as R from "./richBlocks";

describe("callouts", () => {
  it.each([
    ["> [!TIP]- Careful now ", { type: "tip", typed: "TIP", fold: "-", title: "Careful now", titleStart: 10 }],
    [">[!faq]", { type: "faq", typed: "faq", fold: null, title: "", titleStart: 7 }],
    ["> [!note", undefined],
    ["[!note] x", undefined],
  ])("%j", (line, want) => {
    expect(R.calloutHead(line)).toEqual(want);
  });

  it("looks up aliases and falls back to a note", () => {
    expect(R.calloutLook("FAQ")).toEqual({ colour: "amber", icon: "question" });
    expect(R.calloutLook("madeup")).toEqual(R.calloutLook("note"));
    expect([R.calloutFolded("-", false), R.calloutFolded("-", true), R.calloutFolded("+", true), R.calloutFolded(null, true)]).toEqual([true, false, true, false]);
  });
});

describe("math and diagrams", () => {
  const kinds = (text: string) => R.scanRichBlocks(text).map((b) => [b.kind, text.slice(b.from, b.to), b.source]);
  it("finds inline formulas but not amounts of money", () => {
    expect(kinds("cost $5 and $10 today; $x$ and $a + b$ but \\$y$ and $$")).toEqual([
      ["inline", "$x$", "x"],
      ["inline", "$a + b$", "a + b"],
    ]);
  });

  it("finds display blocks on one line or several, and leaves an unclosed one", () => {
    expect(kinds("$$x^2$$\n  $$\na\nb $$ after\n$$ open")).toEqual([
      ["block", "$$x^2$$", "x^2"],
      ["block", "$$\na\nb $$", "a\nb"],
    ]);
  });

  it("records mermaid blocks and skips math inside other fences", () => {
    const text = "```ts\n$x$\n```\n~~~Mermaid\ngraph LR\n  a-->b\n~~~\n```mermaid\nopen";
    expect(kinds(text)).toEqual([["mermaid", "~~~Mermaid\ngraph LR\n  a-->b\n~~~", "graph LR\n  a-->b"]]);
  });

  it.each([
    [{ rawMessage: "Undefined control sequence: \\foo" }, "Undefined control sequence: \\foo"],
    [{ message: "KaTeX parse error: Expected '}', got 'EOF' at position 5: \\frac…" }, "Expected '}', got 'EOF'"],
    [{ message: "katex parse error: " }, "KaTeX couldn't read it."],
  ])("typesetting message of %j", (e, want) => {
    expect(R.mathMessage(e)).toBe(want);
  });

  it("points at the failing line of a formula of several lines", () => {
    expect(R.mathErrorLine("a\nb \\oops\nc", 7)).toEqual({ line: 2, text: "b \\oops" });
    expect(R.mathErrorLine("one line", 3)).toBeUndefined();
  });

  const source = "flowchart LR\n  A --> B\n\n";
  it.each([
    ["No diagram type detected matching given configuration for text: hello", "Mermaid doesn't know this kind of diagram. Start with its type, such as flowchart LR, sequenceDiagram or pie.", 1],
    ["Parse error on line 4:\n...\n---^\nExpecting 'X', got 'EOF'", "The diagram ends before this line is finished.", 2],
    ["Parse error on line 2:\nExpecting 'SEMI', got 'PS'", "Mermaid didn't expect “(” here.", 2],
    ["Lexical error on line 1. Unrecognized text.\nunexpected character: ->%<- at offset", "Mermaid didn't expect “%” here.", 1],
    ["Parse error on line 2: got '3'", "Something on this line is left open, such as a bracket or a quote.", 2],
    ["Parse error on line 2: got 'WHAT'", "Mermaid couldn't read this line.", 2],
    ["Error: Something broke\n\nExpecting more", "Something broke", undefined],
    ["Parse error:\n----^", "Mermaid couldn't read it.", undefined],
  ])("diagram error %j", (message, sentence, line) => {
    expect(R.diagramError(message, source)).toEqual(line === undefined ? { message: sentence } : { message: sentence, line });
  });
});

describe("block menu", () => {
  it("ranks by label start, then word, then id or keyword, then label", () => {
    expect(rankBlocks("tab")[0].id).toBe("table");
    expect(rankBlocks("list").map((b) => b.id)).toEqual(["bullets", "numbers"]);
    expect(rankBlocks("chart").map((b) => b.id)).toEqual(["gantt", "pie", "bar", "line", "quadrant", "flowchart"]);
    expect(rankBlocks("  ")).toBe(BLOCKS);
    expect(rankBlocks("zzz")).toEqual([]);
  });

  it("stays open only for short queries of letters, digits, ' and -", () => {
    expect([keepsMenuOpen(""), keepsMenuOpen("head 1"), keepsMenuOpen("a/b"), keepsMenuOpen("zzz "), keepsMenuOpen("x".repeat(31))]).toEqual([true, true, false, false, false]);
  });
});
