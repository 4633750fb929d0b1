import { describe, expect, it } from "vitest";
import { embedSection, nestEmbeds, noteEmbeds, type Found } from "./embeds";

describe("note embeds in a text", () => {
  it("finds note embeds outside fenced code, leaving file and empty embeds", () => {
    const lines = [
      "![[Plan]] and ![[Plan#Goals|the goals]]",
      "```",
      "![[Inside code]]",
      "```",
      "![[photo.png]] ![[]] ![[#Only heading]]",
      "~~~md",
      "![[Also code]]",
    ];
    expect(noteEmbeds(lines)).toEqual([
      { line: 0, embeds: [{ target: "Plan" }, { target: "Plan", heading: "Goals" }] },
      { line: 4, embeds: [{ target: "", heading: "Only heading" }] },
    ]);
  });
});

describe("what a box shows", () => {
  const text = "---\ntags: [a]\n---\n# Plan\n\nIntro.\n\n## Goals\n\nShip it.\n\n### Detail\n\nSmall.\n\n## Risks\n\nNone.\n";
  it.each([
    [undefined, "# Plan\n\nIntro.\n\n## Goals\n\nShip it.\n\n### Detail\n\nSmall.\n\n## Risks\n\nNone.\n", false],
    ["  goals ", "## Goals\n\nShip it.\n\n### Detail\n\nSmall.\n\n", false],
    ["Nowhere", "# Plan\n\nIntro.\n\n## Goals\n\nShip it.\n\n### Detail\n\nSmall.\n\n## Risks\n\nNone.\n", true],
  ])("heading %j", (heading, want, missing) => {
    expect(embedSection(text, heading)).toEqual({ text: want, headingMissing: missing });
  });
});

describe("nested embeds", () => {
  const notes: Record<string, string> = {
    "self.md": "---\nid: 1\n---\nLoop\n![[self]]",
    "a.md": "A says\n\n![[b]]\n```\n![[b]]\n```",
    "b.md": "# B\n\nBee.\n\n## Tail\nEnd",
  };
  const read = async (target: string, from: string): Promise<Found | undefined> => {
    const path = target === "" ? from : `${target}.md`;
    return notes[path] === undefined ? undefined : { path, text: notes[path] };
  };

  it("quotes a nested note, keeps fenced code, and links a missing one", async () => {
    const paths: string[] = [];
    const out = await nestEmbeds("Top ![[a]] and ![[gone#x]]", "top.md", read, 1, paths);
    expect(out).toBe("Top \n> A says\n>\n>\n> > # B\n> >\n> > Bee.\n> >\n> > ## Tail\n> > End\n>\n> ```\n> ![[b]]\n> ```\n and [[gone#x]]");
    expect(paths).toEqual(["a.md", "b.md"]);
  });

  it("stops a note that embeds itself after two nested copies", async () => {
    const paths: string[] = [];
    const out = await nestEmbeds("Loop\n![[self]]", "self.md", read, 1, paths);
    expect(out).toBe("Loop\n\n> Loop\n>\n> > Loop\n> > [[self]]\n");
    expect(paths).toEqual(["self.md"]);
  });
});
