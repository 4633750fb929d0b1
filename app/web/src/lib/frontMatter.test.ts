import { describe, expect, it } from "vitest";
import * as F from "./frontMatter";
import { mergeTemplate, templateCandidates } from "./templates";

const edit = (text: string, f: (fm: F.FrontMatter | undefined) => F.TextChange) => F.applyChange(text, f(F.readFrontMatter(text)));

describe("read_front_matter", () => {
  it("reads the block's place and its fields", () => {
    const text = "---\r\ntitle: A # note\r\ntags:\r\n  - 'x'\r\n  - \"y\"\r\n\r\nbad line\r\nmap: {a: 1}\r\n...\r\nBody";
    const fm = F.readFrontMatter(text)!;
    expect(fm.newline).toBe("\r\n");
    expect(fm.contentFrom).toBe(5);
    expect(text.slice(fm.closeFrom, fm.end)).toBe("...\r\n");
    expect(fm.fields.map((f) => [f.key, f.value])).toEqual([
      ["title", { kind: "scalar", text: "A", quoted: false }],
      ["tags", { kind: "list", items: ["x", "y"], style: "block" }],
      ["map", { kind: "raw", text: "{a: 1}" }],
    ]);
    expect(text.slice(fm.fields[1].from, fm.fields[1].to)).toBe("tags:\r\n  - 'x'\r\n  - \"y\"\r\n");
  });

  it.each([
    ["a: [x, \"b, c\", '', d]", { kind: "list", items: ["x", "b, c", "d"], style: "flow" }],
    ["a: ~", { kind: "scalar", text: "", quoted: false }],
    ["a: 'it''s'", { kind: "scalar", text: "it's", quoted: true }],
    ['a: "tab\\tin"', { kind: "scalar", text: "tab\tin", quoted: true }],
    ["a: |\n  line", { kind: "raw", text: "|\n  line" }],
    ["a: >", { kind: "raw", text: ">" }],
    ["a:\n  b: 1", { kind: "raw", text: "  b: 1" }],
    ["a: x#y", { kind: "scalar", text: "x#y", quoted: false }],
    ["a: \"x # y\"", { kind: "scalar", text: "x # y", quoted: true }],
  ])("%j", (line, value) => {
    expect(F.readFrontMatter(`---\n${line}\n---\n`)!.fields[0].value).toEqual(value);
  });

  it.each([
    ["list: [a\nk: 1, b]\nz: 2", ["list", "z"], "[a\nk: 1, b]"],
    ["m: {a: 1,\nk: 2}\nk: 3", ["m", "k"], "{a: 1,\nk: 2}"],
    ["q: \"one\nk: two\"\nz: 2", ["q", "z"], "\"one\nk: two\""],
    ["q: 'it''s\nk: x'\nz: 2", ["q", "z"], "'it''s\nk: x'"],
    ["tags: [it's, b]\nk: 1", ["tags", "k"], undefined],
    ["l: [a b\n'c, d]\nk: 1", ["l", "k"], "[a b\n'c, d]"],
    ["l: [a:'b\nk: 1]\nz: 2", ["l", "z"], "[a:'b\nk: 1]"],
    ["a: x [b\nk: 1", ["a", "k"], undefined],
    ["a: &x [b\nk: 1]\nz: 2", ["a", "z"], "&x [b\nk: 1]"],
    ["a: !!seq [b\nk: 1]\nz: 2", ["a", "z"], "!!seq [b\nk: 1]"],
    ["a: &x[b\nk: 1]\nz: 2", ["a", "z"], "&x[b\nk: 1]"],
    ["a:\n  [b,\nk: 1]\nz: 2", ["a", "z"], "  [b,\nk: 1]"],
    ["a: &x # c\n\n  {b: 1,\nk: 2}\nz: 2", ["a", "z"], "&x # c\n  {b: 1,\nk: 2}"],
    ["a:\n  'b\nk: c'\nz: 2", ["a", "z"], "  'b\nk: c'"],
    ["a:\n  [b]\nk: 1", ["a", "k"], undefined],
    ["a:\n  - [b\n  - c]\nk: 1", ["a", "k"], undefined],
    ["a:\nk: [b\nz: 1]", ["a", "k"], undefined],
  ])("a line inside a value spanning lines is no key: %j", (block, keys, raw) => {
    const fields = F.readFrontMatter(`---\n${block}\n---\n`)!.fields;
    expect(fields.map((f) => f.key)).toEqual(keys);
    if (raw !== undefined) expect(fields[0].value).toEqual({ kind: "raw", text: raw });
  });

  it("has no block without an opening line or a closing line", () => {
    expect(F.readFrontMatter("--- \na: 1\n---\n")).toBeUndefined();
    expect(F.readFrontMatter("---\na: 1\n")).toBeUndefined();
    expect(F.readFrontMatter("---\n---")!.end).toBe(7);
  });
});

describe("front matter edits", () => {
  it.each([
    ["tags as a flow list stay one", "---\ntags: [a, b]\n---\n", ["a", "b", "c"], "---\ntags: [a, b, c]\n---\n"],
    ["a block list stays one", "---\ntags:\n- a\n---\n", ["a", "b"], "---\ntags:\n  - a\n  - b\n---\n"],
    ["a text becomes a flow list", "---\ntags: a, b\n---\n", ["a", "b", "c"], "---\ntags: [a, b, c]\n---\n"],
    ["no tags left removes the line", "---\nx: 1\ntags: [a]\ny: 2\n---\n", [], "---\nx: 1\ny: 2\n---\n"],
    ["items a reader would misread are quoted", "---\n---\n", ["2024", "a,b", "ok"], '---\ntags: ["2024", "a,b", ok]\n---\n'],
  ])("set list: %s", (_, text, items, want) => {
    expect(edit(text, (fm) => F.setList(fm, text, "tags", items))).toBe(want);
  });

  it.each([
    ["a: b", '"a: b"'],
    ["", '""'],
    ["-x", '"-x"'],
    ["x #y", '"x #y"'],
    ["ends:", '"ends:"'],
    ["two\nlines", '"two\\nlines"'],
    ["plain text", "plain text"],
  ])("quotes %j as %s", (value, want) => {
    expect(F.quoteScalar(value)).toBe(want);
  });

  // A text property keeps its text when read back: YAML would read these as null, a boolean or
  // a number.
  it.each(["~", "null", "true", "False", "yes", "off", "2024", "-1.5e3", ".inf", "0x1F", "1_000", "12:30"])("a text value %j is quoted", (value) => {
    const text = "---\n---\n";
    const out = edit(text, (fm) => F.setScalar(fm, text, "v", value, true));
    expect(out).toBe(`---\nv: ${JSON.stringify(value)}\n---\n`);
    const read = F.readFrontMatter(out)!.fields[0].value;
    expect(read).toMatchObject({ kind: "scalar", text: value });
    expect(F.valueType(read)).toBe("text");
  });

  it("writes typed values plain", () => {
    const text = "---\nn: 1\n---\n";
    expect(edit(text, (fm) => F.setScalar(fm, text, "n", "2"))).toBe("---\nn: 2\n---\n");
    expect(edit(text, (fm) => F.setScalar(fm, text, "done", "true"))).toBe("---\nn: 1\ndone: true\n---\n");
  });

  it("adds a block at the top of a note without one, with a blank line before the body", () => {
    expect(edit("Body", (fm) => F.setScalar(fm, "Body", "status", "draft"))).toBe("---\nstatus: draft\n---\n\nBody");
    expect(edit("\nBody", (fm) => F.addKey(fm, "\nBody", "k"))).toBe("---\nk:\n---\n\nBody");
    expect(edit("", (fm) => F.addKey(fm, "", "k"))).toBe("---\nk:\n---\n");
  });

  it("keeps the block's line breaks and every other line", () => {
    const text = "---\r\na: 1 # why\r\nb: 2\r\n---\r\n";
    expect(edit(text, (fm) => F.setScalar(fm, text, "b", "x y"))).toBe("---\r\na: 1 # why\r\nb: x y\r\n---\r\n");
    expect(edit(text, (fm) => F.removeKey(fm, "a"))).toBe("---\r\nb: 2\r\n---\r\n");
  });
});

describe("property types", () => {
  const now = new Date(2026, 11, 1, 10, 5);
  const scalar = (text: string): F.FrontMatterValue => ({ kind: "scalar", text, quoted: false });
  it.each([
    ["TRUE", "checkbox"], ["-.5e3", "number"], ["2024-05-05", "date"], ["2024-05-05 10:00:00+02:00", "datetime"], ["x", "text"],
  ])("%s is %s", (text, type) => {
    expect(F.valueType(scalar(text))).toBe(type);
  });

  it.each([
    [scalar("yes"), "checkbox", { scalar: "true" }],
    [scalar("nope"), "number", { scalar: "0" }],
    [scalar("2024-05-05T10:00"), "date", { scalar: "2024-05-05" }],
    [scalar("x"), "date", { scalar: "2026-12-01" }],
    [scalar("2024-05-05"), "datetime", { scalar: "2024-05-05T00:00" }],
    [scalar("x"), "datetime", { scalar: "2026-12-01T10:05" }],
    [scalar(" a ,b,, c"), "list", { list: ["a", "b", "c"] }],
    [{ kind: "list", items: ["a", "b"], style: "flow" } as F.FrontMatterValue, "text", { scalar: "a, b" }],
  ])("%j to %s", (v, to, want) => {
    expect(F.convertValue(v, to as F.PropType, now)).toEqual(want);
  });

  it("shows managed values in words", () => {
    expect(F.reviewEveryText("180d")).toBe("180 days");
    expect(F.reviewEveryText("1w")).toBe("1 week");
    expect(F.confidenceText("0.825")).toBe("83%");
    expect(F.confidenceText("1.00")).toBe("100%");
    expect(F.confidenceText("high")).toBe("high");
    expect(F.sourceName("agent:claude-code")).toBe("Claude Code");
    expect(F.sourceName("human")).toBe("you");
    expect(F.keyLabel("my_own-key")).toBe("My own key");
    expect(F.keyLabel("superseded_by")).toBe("Replaced by");
  });
});

describe("templates", () => {
  it("lists the files below the templates folder only", () => {
    type E = { path: string; name: string; is_dir: boolean; children: E[] };
    const f = (path: string): E => ({ path, name: path.split("/").pop()!, is_dir: false, children: [] });
    const d = (path: string, children: E[]): E => ({ path, name: path, is_dir: true, children });
    const tree = [d("A", [d("A/Templates", [f("A/Templates/Day.md"), d("A/Templates/Sub", [f("A/Templates/Sub/Deep.md")])])]), d("Templates", [f("Templates/x.md")])];
    expect(templateCandidates(tree, "A/Templates").map((c) => [c.path, c.title])).toEqual([["A/Templates/Day.md", "Day"], ["A/Templates/Sub/Deep.md", "Deep"]]);
    expect(templateCandidates(tree, "Missing")).toEqual([]);
  });

  const apply = (note: string, cursor: number, template: string) => {
    const { changes, cursor: end } = mergeTemplate(note, cursor, template);
    let text = note;
    for (const c of [...changes].sort((a, b) => b.from - a.from)) text = text.slice(0, c.from) + c.insert + text.slice(c.to);
    return { text, end };
  };

  it("adds no front matter line the note has, nor id, created or updated", () => {
    const note = "---\nid: 1\ntags: [a]\n---\n# Note\n\n";
    const r = apply(note, note.length, "---\nid: 9\ntags: [t]\ncreated: x\n---\n\n## Body\n");
    expect(r.text).toBe(note + "## Body\n");
    expect(r.end).toBe(r.text.length);
  });

  it("starts a block in a note without one and moves the cursor by its length", () => {
    const note = "Hello\nWorld";
    const r = apply(note, 6, "---\nstatus: draft\n---\nT");
    expect(r.text).toBe("---\nstatus: draft\n---\n\nHello\nTWorld");
    expect(r.end).toBe(r.text.indexOf("World"));
  });

  it("puts new lines before the closing line of the note's block", () => {
    const note = "---\na: 1\n---\nx";
    const r = apply(note, note.length, "---\nb: [1]\nc: 2\n---\n");
    expect(r.text).toBe("---\na: 1\nb: [1]\nc: 2\n---\nx");
  });
});
