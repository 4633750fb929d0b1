// The rule by which live-preview decorations are drawn again: they follow the text, where the
// selection is (its lines show their source), what is in view, the focus and the parse.
import { syntaxTree } from "@codemirror/language";
import { EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";

export function previewChanged(u: ViewUpdate): boolean {
  return u.docChanged || u.selectionSet || u.viewportChanged || u.focusChanged || syntaxTree(u.startState) !== syntaxTree(u.state);
}

// A plugin whose decorations `build` draws anew whenever that rule says so.
export function previewDecorations(build: (view: EditorView) => DecorationSet) {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(u: ViewUpdate) {
        if (previewChanged(u)) this.decorations = build(u.view);
      }
    },
    { decorations: (v) => v.decorations },
  );
}
