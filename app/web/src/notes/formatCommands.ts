// The formatting commands on the editor: wrapping every selection range in a marker, clearing
// marks, making links and turning lines into another block type, each one undo step tagged
// "input.format", and nothing on a read-only note. Their keys come first in the editor's keymap.
import { EditorSelection, type EditorState } from "@codemirror/state";
import type { EditorView, KeyBinding } from "@codemirror/view";
import * as F from "../lib/formatting";

type RangeEdit = (text: string, r: F.Range) => F.RangeEdit;

function byRange(view: EditorView, edit: RangeEdit): boolean {
  const { state } = view;
  if (state.readOnly) return true;
  const text = state.doc.toString();
  const spec = state.changeByRange((r) => {
    const e = edit(text, { from: r.from, to: r.to });
    return { changes: e.changes, range: EditorSelection.range(e.range.from, e.range.to) };
  });
  view.dispatch(spec, { userEvent: "input.format", scrollIntoView: true });
  return true;
}

export const toggleWrap = (view: EditorView, marker: string) => byRange(view, (t, r) => F.toggleWrap(t, r, marker));
export const clearFormatting = (view: EditorView) => byRange(view, F.clearFormatting);
export const makeLink = (view: EditorView) => byRange(view, F.makeLink);

export function blockType(state: EditorState): F.BlockType {
  return F.blockType(state.doc.lineAt(state.selection.main.head).text);
}

// Every line a selection touches, once, numbered lines counting from 1 in the order of the text.
export function turnInto(view: EditorView, type: F.BlockType): boolean {
  const { state } = view;
  if (state.readOnly) return true;
  const numbers = new Set<number>();
  for (const r of state.selection.ranges) {
    for (let n = state.doc.lineAt(r.from).number; n <= state.doc.lineAt(r.to).number; n++) numbers.add(n);
  }
  const lines = [...numbers].sort((a, b) => a - b).map((n) => state.doc.line(n));
  const next = F.turnInto(lines.map((l) => l.text), type);
  const changes = lines.flatMap((l, i) => (next[i] === l.text ? [] : [{ from: l.from, to: l.to, insert: next[i] }]));
  if (changes.length) view.dispatch({ changes, userEvent: "input.format", scrollIntoView: true });
  return true;
}

export const MARKERS = { bold: "**", italic: "*", strikethrough: "~~", highlight: "==", code: "`" } as const;

export const formatKeymap: KeyBinding[] = [
  { key: "Mod-b", preventDefault: true, run: (v) => toggleWrap(v, MARKERS.bold) },
  { key: "Mod-i", preventDefault: true, run: (v) => toggleWrap(v, MARKERS.italic) },
  { key: "Mod-Shift-x", preventDefault: true, run: (v) => toggleWrap(v, MARKERS.strikethrough) },
  { key: "Mod-Shift-h", preventDefault: true, run: (v) => toggleWrap(v, MARKERS.highlight) },
];
