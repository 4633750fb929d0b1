import { describe, expect, it } from "vitest";
import * as L from "./links";
import { fileBadge, filesInText, imagesInLine, linkForStored, relativePath, sentName } from "./noteFiles";

const note = (path: string, title: string, aliases: string[] = []): L.CatalogNote => ({ path, title, aliases, status: null });

describe("wikilink display", () => {
  it.each([
    ["Plan", "Goals", undefined, "Plan › Goals"],
    ["", "Goals", undefined, "Goals"],
    ["Plan", "Goals", "the plan", "the plan"],
    ["Plan", undefined, undefined, "Plan"],
    ["", undefined, undefined, undefined],
    ["", "", undefined, undefined],
  ])("[[%s#%s|%s]] shows %j", (target, heading, alias, want) => {
    expect(L.wikilinkDisplay(target, heading, alias)).toBe(want);
  });

  it("finds the links and embeds of a line", () => {
    expect(L.wikilinksIn("a [[X#h|y]] ![[Z]] [[]]", 10)).toEqual([
      { from: 12, to: 21, embed: false, target: "X", heading: "h", alias: "y" },
      { from: 22, to: 28, embed: true, target: "Z" },
      { from: 29, to: 33, embed: false, target: "" },
    ]);
  });
});

describe("resolving links", () => {
  const catalog = [
    note("Projects/Alpha/plan.md", "Launch plan", ["the plan"]),
    note("a/Same.md", "Same"),
    note("b/Same.md", "Same"),
    note("Notes/Other.md", "Other"),
  ];
  it("finds a note by title, file name, path and alias, ignoring case", () => {
    expect(L.findNoteByName(catalog, "LAUNCH PLAN")?.path).toBe("Projects/Alpha/plan.md");
    expect(L.findNoteByName(catalog, "plan.md")?.path).toBe("Projects/Alpha/plan.md");
    expect(L.findNoteByName(catalog, "b/same")?.path).toBe("b/Same.md");
    expect(L.findNoteByName(catalog, "The Plan")?.path).toBe("Projects/Alpha/plan.md");
    expect(L.findNoteByName(catalog, "  ")).toBeUndefined();
  });

  it("inserts the path for titles that two notes share", () => {
    expect(L.referenceText(catalog[1], catalog)).toBe("a/Same");
    expect(L.referenceText(catalog[3], catalog)).toBe("Other");
  });

  const ctx = { path: "Projects/Beta/spec.md", outgoing: [note("x/Other.md", "Other")], catalog };
  it.each([
    [{ kind: "wiki", target: "Other" }, { kind: "note", path: "x/Other.md" }],
    [{ kind: "wiki", target: "", heading: " Goals " }, { kind: "note", path: "Projects/Beta/spec.md", heading: "Goals" }],
    [{ kind: "wiki", target: "photo.PNG" }, { kind: "asset", path: "assets/photo.PNG" }],
    [{ kind: "wiki", target: "docs/report.pdf" }, { kind: "asset", path: "docs/report.pdf" }],
    [{ kind: "wiki", target: "Nowhere" }, { kind: "none" }],
    [{ kind: "url", href: "../Alpha/plan.md#Next%20steps" }, { kind: "note", path: "Projects/Alpha/plan.md", heading: "Next steps" }],
    [{ kind: "url", href: "/Notes/Other.md" }, { kind: "note", path: "Notes/Other.md" }],
    [{ kind: "url", href: "#Local" }, { kind: "note", path: "Projects/Beta/spec.md", heading: "Local" }],
    [{ kind: "url", href: "HTTPS://x.org" }, { kind: "url", url: "HTTPS://x.org" }],
    [{ kind: "url", href: "mailto:a@b" }, { kind: "none" }],
    [{ kind: "url", href: "<../../assets/a b.pdf>" }, { kind: "asset", path: "assets/a b.pdf" }],
    [{ kind: "url", href: "../../../x.md" }, { kind: "none" }],
  ])("%j", (link, want) => {
    expect(L.linkAction(link as L.LinkTarget, ctx)).toEqual(want);
  });

  it.each([
    ["a.png", true], ["a.tar.gzip", true], ["a.md", false], ["v1.2", false], ["x.abcdefghijk", false], ["noext", false],
  ])("%s is file-like: %s", (name, want) => {
    expect(L.isFileLike(name)).toBe(want);
  });
});

describe("inline rendering", () => {
  it("reads cells and titles", () => {
    expect(L.inlineTokens("a **b** *c* `d` ~~e~~ [[T#H]] [[T|al]] ![[E]] [l](u \"t\") \\*x\\*")).toEqual([
      { kind: "text", text: "a " },
      { kind: "strong", children: [{ kind: "text", text: "b" }] },
      { kind: "text", text: " " },
      { kind: "em", children: [{ kind: "text", text: "c" }] },
      { kind: "text", text: " " },
      { kind: "code", text: "d" },
      { kind: "text", text: " " },
      { kind: "strike", children: [{ kind: "text", text: "e" }] },
      { kind: "text", text: " " },
      { kind: "wiki", text: "T › H", target: "T", heading: "H" },
      { kind: "text", text: " " },
      { kind: "wiki", text: "al", target: "T" },
      { kind: "text", text: " E " },
      { kind: "link", children: [{ kind: "text", text: "l" }], href: "u" },
      { kind: "text", text: " *x*" },
    ]);
  });
});

describe("files in notes", () => {
  const now = new Date(Date.UTC(2026, 11, 1, 9, 5, 7));
  it.each([
    ["image.png", "image/png", "pasted-20261201-090507.png"],
    ["IMAGE.JPEG", "image/jpeg", "pasted-20261201-090507.jpg"],
    ["", "image/svg+xml", "pasted-20261201-090507.svg"],
    ["", "", "pasted-20261201-090507.png"],
    ["report.pdf", "application/pdf", "report.pdf"],
  ])("sends %j (%s) as %s", (name, type, want) => {
    expect(sentName(name, type, now)).toBe(want);
  });

  it("links a stored file relative to the note", () => {
    expect(linkForStored("Projects/Alpha/plan.md", "assets/report.pdf", false)).toBe("[report.pdf](../../assets/report.pdf)");
    expect(linkForStored("plan.md", "assets/pasted-1.png", true)).toBe("![pasted-1](assets/pasted-1.png)");
    expect(relativePath("assets/sub/n.md", "assets/a b.png")).toBe("<../a b.png>");
  });

  it("lists the files a note links to, outside code, each once", () => {
    const text = "![a](assets/a.png) [doc](../x/doc.pdf) [n](Other.md)\n```\n![[code.png]]\n```\n`[[inline.png]]` [[b.png]] ![[a.png]] [[Note]]";
    expect(filesInText(text, "Notes/n.md")).toEqual(["Notes/assets/a.png", "x/doc.pdf", "assets/b.png", "assets/a.png"]);
  });

  it("finds the images of a line once each, without schemes", () => {
    const isImage = (p: string) => /\.(png|svg)$/.test(p);
    expect(imagesInLine("![x](<../a b.png>) ![[c.svg|200]] ![y](https://x/y.png) ![[c.svg]] ![z](doc.pdf)", "n/note.md", isImage)).toEqual(["a b.png", "assets/c.svg"]);
  });
});

describe("file view badge", () => {
  it.each([
    ["report.pdf", "PDF"],
    ["archive.tar.gzip", "GZIP"],
    ["notes.markdown", "MARK"],
    ["README", ""],
  ])("%s shows %j", (name, want) => expect(fileBadge(name)).toBe(want));
});

describe("link under a position", () => {
  const line = "see [[Atlas#Goals|the goals]] or [docs](https://x.org/a) and https://y.org/b. ![[img.png]] <https://z.org>";
  it.each([
    [6, { kind: "wiki", target: "Atlas", heading: "Goals" }, "[[Atlas#Goals]]"],
    [4, { kind: "wiki", target: "Atlas", heading: "Goals" }, "[[Atlas#Goals]]"],
    [36, { kind: "url", href: "https://x.org/a" }, "https://x.org/a"],
    [70, { kind: "url", href: "https://y.org/b" }, "https://y.org/b"],
    [line.indexOf("z.org"), { kind: "url", href: "https://z.org" }, "https://z.org"],
    [2, undefined, undefined],
    [line.indexOf("img"), undefined, undefined],
  ])("at %d", (pos, want, copied) => {
    const got = L.linkAt(line, 100, 100 + pos);
    expect(got).toEqual(want);
    if (got) expect(L.linkCopyText(got)).toBe(copied);
  });
});
