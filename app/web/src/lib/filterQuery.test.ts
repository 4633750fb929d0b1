import { describe, expect, it } from "vitest";
import * as F from "./filterQuery";

const subject = (o: Partial<F.FilterSubject>): F.FilterSubject => ({ name: "", path: "", type: "note", tags: [], status: null, ...o });

describe("parse_filter_query", () => {
  it.each([
    ["", undefined],
    ["   ", undefined],
    ["NOT", undefined],
    ["-", undefined],
    ["#", undefined],
    ["tag:", undefined],
    ["()", undefined],
    ["or not", { op: "and", items: [{ op: "word", text: "or" }, { op: "word", text: "not" }] }],
    ["a|b", { op: "word", text: "a|b" }],
    ["a | b", { op: "or", items: [{ op: "word", text: "a" }, { op: "word", text: "b" }] }],
    ["a OR", { op: "word", text: "a" }],
    ["OR a", { op: "word", text: "a" }],
    ["a ) b", { op: "and", items: [{ op: "word", text: "a" }, { op: "word", text: "b" }] }],
    ["(a b", { op: "and", items: [{ op: "word", text: "a" }, { op: "word", text: "b" }] }],
    ["a b OR c", { op: "or", items: [{ op: "and", items: [{ op: "word", text: "a" }, { op: "word", text: "b" }] }, { op: "word", text: "c" }] }],
    ['"new idea"', { op: "word", text: "new idea" }],
    ['tag:"my tag"', { op: "field", key: "tag", values: ["my tag"] }],
    ["tag:#a,b", { op: "field", key: "tag", values: ["a", "b"] }],
    ["#123", { op: "word", text: "#123" }],
    ["foo:bar", { op: "word", text: "foo:bar" }],
    ["-#old", { op: "not", item: { op: "field", key: "tag", values: ["old"] } }],
    ["NOT (type:fact)", { op: "not", item: { op: "field", key: "type", values: ["fact"] } }],
    ["IS:Facts", { op: "field", key: "type", values: ["facts"] }],
  ])("%j", (text, expr) => {
    expect(F.parseFilterQuery(text)).toEqual(expr);
  });

  it("sends only the positive words to the core, and keeps the filter terms for the client", () => {
    const e = F.parseFilterQuery("-#old foo (bar OR baz) -qux type:fact");
    expect(F.filterWords(e)).toBe("foo bar baz");
    expect(F.filterFieldsOnly(e)).toEqual({
      op: "and",
      items: [{ op: "not", item: { op: "field", key: "tag", values: ["old"] } }, { op: "field", key: "type", values: ["fact"] }],
    });
    expect(F.filterHasFields(e)).toBe(true);
    expect(F.filterHasFields(F.parseFilterQuery("a b"))).toBe(false);
  });
});

describe("filter_matches", () => {
  const m = (q: string, s: Partial<F.FilterSubject>) => F.filterMatches(F.parseFilterQuery(q)!, subject(s));
  it.each([
    ["#Project", { tags: ["project"] }, true],
    ["#Project", { tags: ["Project/Atlas"] }, true],
    ["#Project", { tags: ["project/atlas/x"] }, true],
    ["#Project", { tags: ["projects"] }, false],
    ["type:adr", { type: "decision" as const }, true],
    ["type:foo", { type: "note" as const }, false],
    ["is:facts", { type: "fact" as const }, true],
    ["status:accepted", { status: null }, false],
    ["status:accepted", { status: "Accepted" }, true],
    ["path:proj", { path: "Projects/a.md" }, true],
    ['"new idea"', { name: "a new idea here" }, true],
    ['"new idea"', { name: "new ideas? idea new" }, true],
    ["-old", { name: "old notes" }, false],
    ["-#old foo", { name: "foo", tags: ["old/x"] }, false],
    ["-#old foo", { name: "foo", tags: ["older"] }, true],
  ])("%s on %j is %s", (q, s, want) => {
    expect(m(q, s)).toBe(want);
  });
});

describe("filter terms in the text", () => {
  it.each([
    ["type:memory idea", ["memory"]],
    ["NOT (type:fact)", []],
    ["a OR type:fact", []],
    ["type:fact OR a", []],
    ["-type:fact", []],
    ["type:adr,foo is:notes", ["decision", "note"]],
  ])("checked types of %j", (q, want) => {
    expect(F.checkedTypes(q)).toEqual(want);
  });

  it("sets the types", () => {
    expect(F.setTypes("type:memory idea", ["memory", "fact"])).toBe("idea type:memory,fact");
    expect(F.setTypes("idea  type:fact  -type:memory", [])).toBe("idea -type:memory");
  });

  it("reads the spans of negated terms with NOT", () => {
    expect(F.topLevelFilterTerms("x NOT #a y")).toEqual([{ key: "tag", values: ["a"], negated: true, start: 2, end: 8 }]);
  });

  it("cycles a tag none, in, out, none and gives the other text back collapsed", () => {
    let q = "alpha   beta";
    q = F.toggleTag(q, "Draft");
    expect(q).toBe("alpha beta #Draft");
    expect(F.tagState(q, "draft")).toBe("in");
    q = F.toggleTag(q, "Draft");
    expect(q).toBe("alpha beta -#Draft");
    expect(F.tagState(q, "Draft")).toBe("out");
    q = F.toggleTag(q, "Draft");
    expect(q).toBe("alpha beta");
    expect(F.tagState(q, "Draft")).toBeUndefined();
  });

  it("clears type and tag terms only", () => {
    expect(F.clearFilters("#a  b type:fact -#c status:x")).toBe("b status:x");
  });
});

describe("tags", () => {
  it.each([
    ["  ##my new/tag!/  ", "my-new/tag"],
    ["#", undefined],
    ["Ünïcode tag", "Ünïcode-tag"],
    ["//a//", "a"],
  ])("normalize_tag %j", (t, want) => {
    expect(F.normalizeTag(t)).toBe(want);
  });

  it("gives a tag and its children one hashed colour unless a prefix says otherwise", () => {
    expect(F.tagColour("Project/Atlas")).toBe(F.tagColour("project"));
    expect(F.PALETTE.slice(0, 10)).toContain(F.tagColour("project"));
    expect(F.tagColour("project/atlas", [["project/atlas", "gray"], ["project", "rose"]])).toBe("gray");
    expect(F.tagColour("project/other", [["project/atlas", "gray"], ["project", "rose"]])).toBe("rose");
    // FNV-1a of "a" is 0xe40c292c.
    expect(F.fnv1a("a")).toBe(0xe40c292c);
    expect(F.tagColour("a")).toBe(F.PALETTE[0xe40c292c % 10]);
  });
});
