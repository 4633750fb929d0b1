import { describe, expect, it } from "vitest";
import { conflictPath, conflictText } from "./conflict";

describe("conflict copies", () => {
  const at = new Date(2026, 11, 1, 9, 5);
  it.each([
    ["Welcome.md", [], "Welcome (conflict 2026-12-01 0905).md"],
    ["notes/a.md", [], "notes/a (conflict 2026-12-01 0905).md"],
    ["notes/a.md", ["notes/a (conflict 2026-12-01 0905).md"], "notes/a (conflict 2026-12-01 0905) 2.md"],
  ])("%s beside %j goes to %s", (path, taken, want) => {
    expect(conflictPath(path, at, (p) => taken.includes(p))).toBe(want);
  });

  it.each([
    ["---\nid: abc\ntags: [x]\n---\n# A\n\nbody\n", "---\ntags: [x]\n---\n# A\n\nbody\n"],
    ["---\ntags: [x]\n---\nid: stays in the body\n", "---\ntags: [x]\n---\nid: stays in the body\n"],
    ["# No front matter\n", "# No front matter\n"],
  ])("keeps the text of %j without its id", (text, want) => {
    expect(conflictText(text)).toBe(want);
  });
});
