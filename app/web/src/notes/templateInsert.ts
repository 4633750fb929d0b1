// An expanded template merged into the open note at the cursor: one step that may touch the
// front matter and the hidden title (its new front matter lines go into the note's block).
import type { EditorView } from "@codemirror/view";
import { mergeTemplate } from "../lib/templates";
import { titleEdit } from "./hiddenTitle";

export function insertTemplate(view: EditorView, expanded: string): void {
  const { changes, cursor } = mergeTemplate(view.state.doc.toString(), view.state.selection.main.head, expanded);
  view.dispatch({ changes, selection: { anchor: cursor }, annotations: titleEdit.of(true), userEvent: "input.template", scrollIntoView: true });
  view.focus();
}
