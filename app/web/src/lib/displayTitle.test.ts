import { describe, expect, it } from "vitest";
import { displayTitle } from "./displayTitle";

describe("displayTitle", () => {
  it.each([
    ["plain text stays", "Team plan", "Team plan"],
    ["linked badge", "Ajv [![npm](https://img.shields.io/npm/v/ajv.svg)](https://www.npmjs.com/package/ajv)", "Ajv npm"],
    ["link with parentheses in its address", "[docs](https://x.org/a_(b)) guide", "docs guide"],
    ["reference link and image", "[Site][home] ![logo][l]", "Site logo"],
    ["wiki links", "About [[Plan#Goals|our plan]] and [[Other]]", "About our plan and Other"],
    ["entities", "Fast &middot; small &amp; &#x2014; &#169; &bogus;", "Fast · small & — © &bogus;"],
    ["emphasis and code", "**Bold** _it_ *em* ~~old~~ `code` snake_case_name 2*3*4", "Bold it em old code snake_case_name 2*3*4"],
    ["raw html", '<h1 align="center"><img src="logo.svg" alt=""> Tool</h1>', "Tool"],
    ["autolink", "See <https://x.org>", "See https://x.org"],
    ["nothing left: the file name", '[![build](https://ci/badge.svg)]()<img src="x">'.replace("build", ""), "readme"],
    ["empty title: the file name", "", "readme"],
  ])("%s", (_, title, shown) => {
    expect(displayTitle(title, "docs/readme.md")).toBe(shown);
  });
});
