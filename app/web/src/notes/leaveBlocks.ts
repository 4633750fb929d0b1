// Leaving a block with one key or click: Ctrl+Enter (Cmd+Enter on macOS) inside fenced code, a
// table or a display formula, ArrowDown on the last line of a note that ends with one, and a
// click on the background below such a note (or below a closing embed) put the cursor on a line
// of its own after the block, closing an unclosed fence first.
import { syntaxTree } from "@codemirror/language";
import { EditorSelection, Prec, type EditorState, type Extension } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { enclosingBlock, leaveEdit, type LeaveBlock } from "../lib/leaveBlocks";
import { frontMatterEnd } from "../lib/markdown";
import { tablesIn } from "./tables";

function blockAt(state: EditorState, pos: number): LeaveBlock | undefined {
  const text = state.doc.toString();
  return enclosingBlock(syntaxTree(state), text, pos, { start: frontMatterEnd(text.slice(0, 65_536)), tables: tablesIn(state) });
}

function leave(view: EditorView, block: LeaveBlock): true {
  const { changes, cursor } = leaveEdit(view.state.doc.toString(), block);
  view.dispatch({ changes, selection: EditorSelection.cursor(cursor), scrollIntoView: true, ...(changes.length ? { userEvent: "input" } : {}) });
  return true;
}

function leaveHere(view: EditorView): boolean {
  if (view.state.readOnly) return false;
  const block = blockAt(view.state, view.state.selection.main.head);
  return !!block && leave(view, block);
}

function onLastVisualLine(view: EditorView): boolean {
  const a = view.coordsAtPos(view.state.selection.main.head);
  const b = view.coordsAtPos(view.state.doc.length);
  return !!a && !!b && Math.abs(a.bottom - b.bottom) < 2;
}

// ArrowDown at the very end of a note that ends with a finished block.
function downOutOfLast(view: EditorView): boolean {
  const { state } = view;
  const sel = state.selection.main;
  if (state.readOnly || !sel.empty || state.doc.lineAt(sel.head).number !== state.doc.lines || !onLastVisualLine(view)) return false;
  const block = blockAt(state, sel.head);
  return !!block && block.to === state.doc.length && !block.close && leave(view, block);
}

// A single click on the background more than 4 pixels below the end of a note that ends with a
// block, or with a line holding only an embed.
function clickBelowEnd(e: MouseEvent, view: EditorView): boolean {
  if (e.button !== 0 || e.shiftKey || e.detail > 1 || view.state.readOnly) return false;
  const target = e.target as HTMLElement;
  if (target !== view.contentDOM && target !== view.scrollDOM && target !== view.dom) return false;
  const last = view.lineBlockAt(view.state.doc.length);
  if (e.clientY <= view.documentTop + last.bottom + 4) return false;
  const { doc } = view.state;
  const block = blockAt(view.state, doc.length);
  if (block && block.to === doc.length) leave(view, block);
  else if (/^\s*!\[.*\]\s*$/.test(doc.line(doc.lines).text)) {
    view.dispatch({ changes: { from: doc.length, insert: "\n" }, selection: EditorSelection.cursor(doc.length + 1), scrollIntoView: true, userEvent: "input" });
  } else return false;
  e.preventDefault();
  view.focus();
  return true;
}

export const leaveBlocks: Extension = Prec.high([
  keymap.of([
    { key: "Mod-Enter", run: leaveHere },
    { key: "ArrowDown", run: downOutOfLast },
  ]),
  EditorView.domEventHandlers({ mousedown: clickBelowEnd }),
]);
