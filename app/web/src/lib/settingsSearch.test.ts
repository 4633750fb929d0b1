import { describe, expect, it } from "vitest";
import { highlightParts, nothingMatches, resultCount, rowMatches, searchTerms } from "./settingsSearch";

describe("settings search", () => {
  it("splits a query into lower-case terms and matches a row only when every term is in it", () => {
    const terms = searchTerms("  Daily   FOLDER ");
    expect(terms).toEqual(["daily", "folder"]);
    // The section title supplies "daily", the row title "folder".
    expect(rowMatches(terms, ["Notes", "Daily notes", "Folder", undefined, "daily journal"])).toBe(true);
    expect(rowMatches(terms, ["Notes", "Templates", "Folder", "Notes here are offered as templates.", "templates"])).toBe(false);
    expect(rowMatches(searchTerms("keychain"), ["AI chat", undefined, "API key", "Kept in your system's keychain.", "anthropic token secret credentials keychain"])).toBe(true);
    expect(rowMatches([], ["anything"])).toBe(true);
  });

  it.each([
    ["Claude Code command", ["code"], [["Claude ", false], ["Code", true], [" command", false]]],
    ["Claude Code command", ["co", "od"], [["Claude ", false], ["Cod", true], ["e ", false], ["co", true], ["mmand", false]]],
    ["Zoom", ["zoomed"], [["Zoom", false]]],
    ["aaa", ["aa"], [["aaa", true]]],
  ] as const)("highlights %s for %j", (title, terms, parts) => {
    expect(highlightParts(title, [...terms]).map((p) => [p.text, p.hit])).toEqual(parts);
  });

  it("counts results and says when nothing matches", () => {
    expect([resultCount(1), resultCount(0), resultCount(12)]).toEqual(["1 result", "0 results", "12 results"]);
    expect(nothingMatches("  zebra  ")).toBe("Nothing matches “zebra”.");
  });
});
