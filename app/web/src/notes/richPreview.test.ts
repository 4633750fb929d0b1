import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState, type ChangeSpec } from "@codemirror/state";
import { EditorView, type DecorationSet } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { richPreview } from "./richPreview";

const make = (doc: string) => {
  const state = EditorState.create({ doc, extensions: [markdown({ base: markdownLanguage }), richPreview] });
  ensureSyntaxTree(state, state.doc.length, 5000);
  return state;
};

// The math and diagram decorations as plain values: range, class, source shown, block or not.
function shown(state: EditorState) {
  const out: unknown[] = [];
  for (const set of state.facet(EditorView.decorations)) {
    if (typeof set === "function") continue;
    for (const it = (set as DecorationSet).iter(); it.value; it.next()) {
      const w = it.value.spec.widget as { tex?: string; source?: string } | undefined;
      out.push([it.from, it.to, it.value.spec.class ?? null, w?.tex ?? w?.source ?? null, !!it.value.spec.block]);
    }
  }
  return out;
}

const NOTE = [
  "---", "title: a", "--", "$a$", "---", "# Note", "", "Prose before $x$ and after,", "more prose here.", "",
  "$$", "e = mc^2", "$$", "", "```mermai", "graph TD", "  A --> B", "```", "", "Cost $5 or $y and $z$ then.", "end",
].join("\n");
const at = (s: string) => NOTE.indexOf(s);

describe("math and diagrams follow every edit", () => {
  // Each edit runs as typed, one transaction per step; the decorations must equal those of the
  // same text read afresh.
  it.each<[string, ChangeSpec[]]>([
    ["typing prose shifts the blocks after it", [...Array(5)].map((_, i) => ({ from: at("more prose") + i, insert: "w" }))],
    ["typing prose after a formula's line", [{ from: at("more prose"), insert: "x" }, { from: at("end") + 1, insert: "s" }]],
    ["a closing dollar makes a formula", [{ from: at("$y") + 2, insert: "$" }]],
    ["a digit after a formula unmakes it", [{ from: at("$z$") + 3, insert: "5" }]],
    ["the fence's name completes to a diagram", [{ from: at("```mermai") + 9, insert: "d" }, { from: at("A --> B") + 7, insert: "C" }]],
    ["typing inside a display formula", [{ from: at("e = mc^2") + 8, insert: "x" }]],
    ["a third dash closes the front matter earlier", [{ from: at("--\n$a$"), insert: "-" }]],
    ["a joined line", [{ from: at("more prose") - 1, to: at("more prose") }]],
    ["a line break in prose", [{ from: at("more prose") + 4, insert: "\n" }]],
    ["a fence typed at a line's start", [..."```"].map((c, i) => ({ from: at("more prose") + i, insert: c }))],
  ])("%s", (_, steps) => {
    let state = make(NOTE);
    for (const step of steps) {
      state = state.update({ changes: step }).state;
      ensureSyntaxTree(state, state.doc.length, 5000);
      state = state.update({}).state;
    }
    expect(shown(state)).toEqual(shown(make(state.doc.toString())));
    expect(shown(state).length).toBeGreaterThan(0);
  });

  it("draws a formula's source while the cursor is on it", () => {
    const state = make(NOTE);
    const on = state.update({ selection: { anchor: at("$x$") + 1 } }).state;
    expect(shown(on)).toContainEqual([at("$x$"), at("$x$") + 3, "cm-math-source", null, false]);
  });
});
