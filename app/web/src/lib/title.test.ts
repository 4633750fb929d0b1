import { Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { applyChange, type TextChange } from "./frontMatter";
import * as T from "./title";

const doc = (s: string) => Text.of(s.split("\n"));
const regions = (s: string) => {
  const d = doc(s);
  const fm = T.frontMatterEndOf(d);
  const start = T.bodyStartOf(d, fm);
  const title = T.titleLineAt(d, start);
  return { fm, start, title: title?.text, end: T.titleEndOf(d, title, start) };
};
const apply = (s: string, changes: TextChange[]) => [...changes].reverse().reduce(applyChange, s);

describe("layout regions", () => {
  it.each([
    // text, body start, title, title end
    ["---\na: 1\n---\n\n# Plan\n\nBody", 14, "Plan", 22],
    ["---\na: 1\n---\n# Plan\nBody", 13, "Plan", 20],
    ["# Plan\n\nBody", 0, "Plan", 8],
    ["#\tTabbed  \nx", 0, "Tabbed", 11],
    ["#\nx", 0, "", 2],
    ["---\na: 1\n---\n## Sub\n\nBody", 13, undefined, 13],
    ["#Plan\nx", 0, undefined, 0],
    // A blank line that is the last line is not skipped.
    ["---\na: 1\n---\n", 13, undefined, 13],
    ["# Plan\n", 0, "Plan", 7],
    ["# Plan", 0, "Plan", 6],
    ["---\na: 1\n---", 12, undefined, 12],
    ["", 0, undefined, 0],
  ])("%j", (text, start, title, end) => {
    const r = regions(text);
    expect([r.start, r.title, r.end]).toEqual([start, title, end]);
  });

  it("hides up to the title end less its last line break", () => {
    const d = doc("---\na: 1\n---\n# Plan\n\nBody");
    expect(T.hiddenRange(d, 21)).toEqual({ from: 0, to: 20 });
    expect(T.hiddenRange(doc("# Plan"), 6)).toEqual({ from: 0, to: 6 });
    expect(T.hiddenRange(doc("Body"), 0)).toBeUndefined();
  });
});

describe("title field text", () => {
  it.each([
    ["Plan", "Plan"],
    ["  Two\nlines  ", "Two lines"],
    ["a \n\n b", "a b"],
    ["a  b", "a  b"],
    ["\n", ""],
  ])("%j gives %j", (typed, title) => expect(T.titleFromField(typed)).toBe(title));
});

describe("set_title", () => {
  const set = (text: string, title: string, hidden = true) => {
    const d = doc(text);
    const start = T.bodyStartOf(d, T.frontMatterEndOf(d));
    return applyChange(text, T.titleChange(d, start, hidden ? T.titleLineAt(d, start) : undefined, title));
  };
  it.each([
    ["---\na: 1\n---\n# Old\n\nBody", "New", "---\na: 1\n---\n# New\n\nBody"],
    ["---\na: 1\n---\n## Sub\n\nBody", "New", "---\na: 1\n---\n# New\n\n## Sub\n\nBody"],
    ["---\na: 1\n---\n\n", "New", "---\na: 1\n---\n\n# New\n"],
    ["", "New", "# New\n"],
    ["Body", "New", "# New\n\nBody"],
    ["  \n", "New", "# New\n  \n"],
    // A block closed without a line break keeps its closing line.
    ["---\na: 1\n---", "New", "---\na: 1\n---\n# New\n"],
    ["# Old", "", "# "],
  ])("%j with %j", (text, title, out) => expect(set(text, title)).toBe(out));

  it("a level-1 heading that is not hidden gets a new title above it", () => {
    expect(set("# Typed\nBody", "New", false)).toBe("# New\n\n# Typed\nBody");
  });
});

describe("protection of the hidden start", () => {
  const text = "---\na: 1\n---\n# Plan\n\nBody";
  const end = 21;
  it.each<[string, TextChange[], string]>([
    ["select all, delete", [{ from: 0, to: text.length, insert: "" }], "---\na: 1\n---\n# Plan\n\n"],
    ["paste at the start", [{ from: 0, to: 0, insert: "Hi " }], "---\na: 1\n---\n# Plan\n\nHi Body"],
    ["backspace into the title", [{ from: 20, to: 21, insert: "" }], text],
    ["after the title end", [{ from: 22, to: 22, insert: "!" }], "---\na: 1\n---\n# Plan\n\nB!ody"],
    [
      "two cursors, one before",
      [
        { from: 2, to: 2, insert: "x" },
        { from: 21, to: 21, insert: "y" },
        { from: 23, to: 23, insert: "z" },
      ],
      "---\na: 1\n---\n# Plan\n\nxyBoz" + "dy",
    ],
  ])("%s", (_, changes, out) => expect(apply(text, T.clampChanges(changes, end, doc(text)))).toBe(out));

  it("text typed at the end of a note that is only its title starts a line", () => {
    const t = "---\na: 1\n---\n# Plan";
    expect(apply(t, T.clampChanges([{ from: 3, to: 3, insert: "x" }], t.length, doc(t)))).toBe(t + "\nx");
  });
});
