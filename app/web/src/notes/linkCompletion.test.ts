import { describe, expect, it } from "vitest";
import { queryPart } from "./linkCompletion";

describe("queryPart", () => {
  it.each([
    ["Plan", { kind: "notes" }],
    ["", { kind: "notes" }],
    ["Plan|", { kind: "alias", name: "Plan", at: 5 }],
    ["Plan|sh", { kind: "alias", name: "Plan", at: 5 }],
    // A heading before the bar: the note is still named before the "#".
    ["Plan#Risks|", { kind: "alias", name: "Plan", at: 11 }],
    ["Plan#Risks|sh", { kind: "alias", name: "Plan", at: 11 }],
    ["Plan|a#b", { kind: "alias", name: "Plan", at: 5 }],
    ["Plan#", { kind: "heading", name: "Plan", at: 5 }],
    ["#Ri", { kind: "heading", name: "", at: 1 }],
  ])("%j", (query, part) => {
    expect(queryPart(query)).toEqual(part);
  });
});
