import { describe, expect, it } from "vitest";
import * as M from "./markdown";

const text = (t: string): M.Inline => ({ kind: "text", text: t });

describe("inlines while streaming", () => {
  it.each([
    ["See [[Atlas pl", true, [text("See ")]],
    ["See [[Atlas plan]] now", true, [text("See "), { kind: "cite", name: "Atlas plan" }, text(" now")]],
    ["See [[Atlas pl\nnext", true, [text("See [[Atlas pl"), { kind: "br" }, text("next")]],
    ["**bold to the end", true, [{ kind: "strong", children: [text("bold to the end")] }]],
    ["**bold to the end", false, [text("**bold to the end")]],
    ["*em to the end", true, [{ kind: "em", children: [text("em to the end")] }]],
    ["*em to the end", false, [text("*em to the end")]],
    ["`code to the end", true, [{ kind: "code", text: "code to the end" }]],
    ["`` and `", false, [text("`"), { kind: "code", text: " and " }]],
    ["a_b_c and _em_", false, [text("a_b_c and "), { kind: "em", children: [text("em")] }]],
    ["\\*not\\* [l](http://x) ~~s~~", false, [text("*not* "), { kind: "link", children: [text("l")], href: "http://x" }, text(" "), { kind: "strike", children: [text("s")] }]],
    ["<b>html</b>", false, [text("<b>html</b>")]],
    ["[[Note#Head|shown]]", false, [{ kind: "cite", name: "Note" }]],
  ])("%j (streaming %s)", (t, streaming, want) => {
    expect(M.parseInlines(t, streaming)).toEqual(want);
  });

  it("streams only the last block", () => {
    const blocks = M.parseReply("**a\n\n**b", true);
    expect(blocks).toEqual([
      { kind: "paragraph", inlines: [text("**a")] },
      { kind: "paragraph", inlines: [{ kind: "strong", children: [text("b")] }] },
    ]);
  });
});

describe("blocks", () => {
  it("reads headings two ways, rules, code and quotes", () => {
    expect(M.parseReply("## Plan ##\n---\n```ts\nx\n```\n> a\n> b")).toEqual([
      { kind: "heading", level: 2, inlines: [text("Plan")] },
      { kind: "rule" },
      { kind: "code", lang: "ts", text: "x" },
      { kind: "quote", blocks: [{ kind: "paragraph", inlines: [text("a"), { kind: "br" }, text("b")] }] },
    ]);
  });

  it("separates an ordered list from a bullet list that follows it", () => {
    const b = M.parseReply("1) a\n- b");
    expect(b.map((x) => x.kind === "list" && [x.ordered, x.start, x.items.length])).toEqual([[true, 1, 1], [false, 1, 1]]);
  });

  it("nests lists and keeps lazy continuations and loose items", () => {
    const b = M.parseReply("3. one\n   - inner\nlazy\n\n4. two\n\nafter");
    expect(b[0]).toEqual({
      kind: "list", ordered: true, start: 3, items: [
        [
          { kind: "paragraph", inlines: [text("one")] },
          { kind: "list", ordered: false, start: 1, items: [[{ kind: "paragraph", inlines: [text("inner"), { kind: "br" }, text("lazy")] }]] },
        ],
        [{ kind: "paragraph", inlines: [text("two")] }],
      ],
    });
    expect(b[1]).toEqual({ kind: "paragraph", inlines: [text("after")] });
  });

  it("fits table rows to the head and reads alignments", () => {
    const [t] = M.parseReply("| a | b | c |\n|:-|-:|:-:|\n| 1 |\n| 1 | 2 | 3 | 4 |\n| x \\| y | z |");
    expect(t).toMatchObject({ kind: "table", align: ["left", "right", "center"] });
    const rows = (t as Extract<M.Block, { kind: "table" }>).rows.map((r) => r.map((c) => (c[0] as { text?: string } | undefined)?.text ?? ""));
    expect(rows).toEqual([["1", "", ""], ["1", "2", "3"], ["x | y", "z", ""]]);
  });

  it("numbers citations by name key in order of appearance", () => {
    expect([...M.citationOrder("[[B]] [[a.md]] [[folder/A]] [[b|x]] [[c#h]]")]).toEqual([["b", 1], ["a", 2], ["c", 3]]);
  });
});

describe("headings and previews", () => {
  const note = "---\ntitle: x\n---\n# Title\n```\n# not\n```\n## Plan ##\ntext\n### Sub\nmore\n# Next\nend\n";
  it("outlines the headings outside code and the front matter", () => {
    expect(M.headingOutline(note).map((h) => [h.level, h.text, note.slice(h.at, h.at + 3)])).toEqual([
      [1, "Title", "# T"], [2, "Plan", "## "], [3, "Sub", "###"], [1, "Next", "# N"],
    ]);
  });

  it.each([
    [0, undefined],
    [note.indexOf("# Title"), "Title"],
    [note.indexOf("text"), "Plan"],
    [note.indexOf("# Next") - 1, "Sub"],
    [note.length, "Next"],
  ])("the heading at %i is %j", (pos, want) => {
    expect(M.headingAt(M.headingOutline(note), pos)?.text).toBe(want);
  });

  it("cuts the section under a heading, subsections included", () => {
    expect(M.headingSection(note, "  PLAN ")).toBe("## Plan ##\ntext\n### Sub\nmore\n");
    expect(M.headingSection(note, "missing")).toBeUndefined();
  });

  it("prepares a note's text for a preview", () => {
    const t = "---\na: 1\n---\nSee [[A#B|alias]] [[C#D]] [[#E]] ![[F]] ![i](x.png)\n- [ ] open\n> - [x] done\n> [!tip]- \n> [!warning] Careful";
    expect(M.previewText(t)).toBe("See alias C › D E  \n- ☐ open\n> - ☑ done\n> **Tip**\n> **Careful**");
  });

  it.each([
    ["---\na: 1\n---\nbody", "body"],
    ["---\n---\nbody", "body"],
    ["---\r\na: 1\r\n...\r\nbody", "body"],
    ["---\nnever closed\nbody", "---\nnever closed\nbody"],
    ["body\n---\n", "body\n---\n"],
  ])("strips the front matter of %j", (text, want) => {
    expect(M.stripFrontMatter(text)).toBe(want);
  });

  it("paces the reveal at 60 characters a second at least and catches up with a backlog", () => {
    expect(M.revealStep(0, 10, 100)).toBeCloseTo(6);
    expect(M.revealStep(0, 1000, 500)).toBeCloseTo(300);
    expect(M.revealStep(9, 10, 100)).toBe(10);
  });
});
