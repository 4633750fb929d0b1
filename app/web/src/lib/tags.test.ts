import { describe, expect, it } from "vitest";
import { inlineTags } from "./tags";

// The index's own cases: a "#" that is markup of a README is no tag; prose keeps its tags.
describe("inline tags", () => {
  it.each([
    ["link to an anchor", "See [Usage](#usage) and #real\n", ["real"]],
    ["image and linked badge", "[![npm](https://x/b.svg)](#install) ![a](#pic)\n", []],
    ["destination with a title", '[a](#top "Back (#up)")\n', []],
    ["reference definition", '[usage]: #usage\n   [x]: <#x> "t"\n#kept\n', ["kept"]],
    ["attributes of a tag", "<a href=\"#about\" title='x #y'>About</a> (#idea)\n", ["idea"]],
    ["tag spread over lines", '<img\n  src="#a"\n  alt="#b"> #c\n', ["c"]],
    ["inline svg", '<svg><defs id="a"/>\n<rect fill="url(#a)"/>\n</svg>\n#after\n', ["after"]],
    ["style block", "<STYLE>\n.x { color: #fff }\n</style>\n", []],
    ["html comment", "<!-- #draft\n -->\n", []],
    ["prose keeps its tags", "(#idea) #a/b, [link](notes.md) #c\n", ["idea", "a/b", "c"]],
    ["a lone angle bracket is prose", "if a < b #cmp > c\n", ["cmp"]],
    ["code holds none", "```\n#not\n```\n`#nor` #yes #yes\n", ["yes"]],
    ["word characters beyond ASCII, a letter first", "#café_2 #1st #Tag #tag a#b\n## Heading\n", ["café_2", "Tag", "tag"]],
  ])("%s", (_, body, tags) => expect(inlineTags(body)).toEqual(tags));
});
