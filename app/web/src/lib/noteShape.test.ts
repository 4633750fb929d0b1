import { describe, expect, it } from "vitest";
import { noteShape } from "./noteShape";

const NOTE = "---\nid: a1\ntags: [x]\n---\n# Plan\n\nWe go on [[Monday]] with #team.\n\n## Steps\n\n- pack [the list](list.md)\n";

describe("a note's shape", () => {
  it.each([
    ["words typed in prose", NOTE.replace("We go", "So we go, all of us,")],
    ["a new paragraph", NOTE + "\nMore to say later.\n"],
    ["a link's shown text", NOTE.replace("[the list]", "[our list]")],
    ["a word in code", NOTE + "\n`#notatag [[nolink]]` and\n```\n# not a heading [[nor]]\n```\n"],
  ])("stays with %s", (_, edited) => expect(noteShape(edited)).toBe(noteShape(NOTE)));

  it.each([
    ["the front matter", NOTE.replace("tags: [x]", "tags: [x, y]")],
    ["the title", NOTE.replace("# Plan", "# Plans")],
    ["another heading", NOTE.replace("## Steps", "## First steps")],
    ["a new wiki link", NOTE + "\nSee [[Tuesday]].\n"],
    ["a wiki link's target", NOTE.replace("[[Monday]]", "[[Monday|the day]]")],
    ["an embed", NOTE + "\n![[photo.png]]\n"],
    ["a Markdown link's destination", NOTE.replace("(list.md)", "(lists.md)")],
    ["an autolink", NOTE + "\n<https://x.org>\n"],
    ["a new tag", NOTE.replace("#team", "#team #ops")],
    ["a tag put in code", NOTE.replace("#team", "`#team`")],
    ["a link put in code", NOTE.replace("[[Monday]]", "`[[Monday]]`")],
  ])("changes with %s", (_, edited) => expect(noteShape(edited)).not.toBe(noteShape(NOTE)));
});
