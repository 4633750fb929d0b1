// The start of a note kept out of the text: the front matter (the properties panel shows it) and
// the title heading (the title field shows it) are drawn as nothing, cannot be entered, and only
// edits that carry the title/properties mark (title and properties edits, a reload from disk, a
// template) or undo and redo may change them. Part of the live-preview group: in source mode the
// file shows whole.
import { Annotation, EditorSelection, EditorState, StateField, Transaction, type Extension, type Text } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import type { TextChange } from "../lib/frontMatter";
import * as T from "../lib/title";

// A replacement of the whole text by what is on disk (not a change of the person's).
export const wholeText = Annotation.define<boolean>();
// A change that may touch the hidden start: a title edit, a template's insertion.
export const titleEdit = Annotation.define<boolean>();

const marked = (tr: Transaction) =>
  !!tr.annotation(titleEdit) || !!tr.annotation(wholeText) || tr.isUserEvent("input.properties") || tr.isUserEvent("undo") || tr.isUserEvent("redo");

type Layout = { fmEnd: number; hidden: boolean };

function layoutOf(doc: Text, fmEnd: number, hidden: boolean): Layout {
  if (!hidden) return { fmEnd, hidden };
  return { fmEnd, hidden: !!T.titleLineAt(doc, T.bodyStartOf(doc, fmEnd)) };
}

// The front matter's end (parsed again only when a change reaches it) and whether the title
// line is hidden: decided at load, kept through marked changes, undo and redo, and given up by
// any other change, so that a level-1 heading typed on the first body line stays text.
const layout = StateField.define<Layout>({
  create: (state) => layoutOf(state.doc, T.frontMatterEndOf(state.doc), true),
  update(v, tr) {
    if (!tr.docChanged) return v;
    const fmEnd = v.fmEnd <= 0 || tr.changes.touchesRange(0, v.fmEnd) ? T.frontMatterEndOf(tr.state.doc) : tr.changes.mapPos(v.fmEnd);
    return layoutOf(tr.state.doc, fmEnd, v.hidden ? true : marked(tr));
  },
});

export function bodyStart(state: EditorState): number {
  const l = state.field(layout, false);
  return T.bodyStartOf(state.doc, l ? l.fmEnd : T.frontMatterEndOf(state.doc));
}

// The hidden title line; none in source mode or while the title shows as text.
export function hiddenTitle(state: EditorState): T.TitleLine | undefined {
  const l = state.field(layout, false);
  return l?.hidden ? T.titleLineAt(state.doc, T.bodyStartOf(state.doc, l.fmEnd)) : undefined;
}

export function titleEnd(state: EditorState): number {
  const start = bodyStart(state);
  return T.titleEndOf(state.doc, hiddenTitle(state), start);
}

class Hidden extends WidgetType {
  eq() {
    return true;
  }
  toDOM() {
    const el = document.createElement("div");
    el.className = "cm-hidden-front-matter";
    return el;
  }
}

function decorations(state: EditorState): DecorationSet {
  if (!state.field(layout).fmEnd && !hiddenTitle(state)) return Decoration.none;
  const r = T.hiddenRange(state.doc, titleEnd(state));
  return r && r.to > r.from ? Decoration.set([Decoration.replace({ widget: new Hidden(), block: true }).range(r.from, r.to)]) : Decoration.none;
}

const hiddenDecorations = StateField.define<DecorationSet>({
  create: decorations,
  update: (deco, tr) => (tr.docChanged || tr.startState.field(layout, false) !== tr.state.field(layout) ? decorations(tr.state) : deco),
  provide: (f) => [EditorView.decorations.from(f), EditorView.atomicRanges.of((v) => v.state.field(f))],
});

// Ordinary edits that reach into the hidden start are moved to the title end; a bare cursor put
// before it goes to it.
const protection = EditorState.transactionFilter.of((tr) => {
  const start = tr.startState;
  const l = start.field(layout, false);
  if (!l || marked(tr) || (!l.fmEnd && !hiddenTitle(start))) return tr;
  const end = titleEnd(start);
  if (!tr.docChanged) {
    const sel = tr.selection;
    if (!sel || sel.ranges.length > 1 || !sel.main.empty || sel.main.head >= end) return tr;
    return { selection: { anchor: end }, effects: tr.effects, scrollIntoView: tr.scrollIntoView, ...userEventOf(tr) };
  }
  const changes: TextChange[] = [];
  tr.changes.iterChanges((from, to, _fb, _tb, text) => changes.push({ from, to, insert: text.toString() }));
  if (changes.every((c) => c.from >= end)) return tr;
  const clamped = T.clampChanges(changes, end, start.doc);
  const set = start.changes(clamped);
  const last = clamped[clamped.length - 1];
  return { changes: set, selection: EditorSelection.cursor(last ? set.mapPos(last.to, 1) : end), scrollIntoView: true, ...userEventOf(tr) };
});

function userEventOf(tr: Transaction): { userEvent?: string } {
  const e = tr.annotation(Transaction.userEvent);
  return e ? { userEvent: e } : {};
}

export const hiddenStart: Extension = [layout, hiddenDecorations, protection];

// Writes the title heading as one marked step.
export function setTitle(view: EditorView, title: string): void {
  const s = view.state;
  const c = T.titleChange(s.doc, bodyStart(s), hiddenTitle(s), title);
  if (s.doc.sliceString(c.from, c.to) === c.insert) return;
  view.dispatch({ changes: c, annotations: titleEdit.of(true), userEvent: "input.title" });
}

// Leaves the title field: the cursor goes to the title end of the text.
export function enterText(view: EditorView): void {
  const at = titleEnd(view.state);
  view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  view.focus();
}

// ArrowUp on the first body line after a hidden title moves into the title field.
export function upIntoTitle(view: EditorView, focusTitle: () => void): boolean {
  const s = view.state;
  const sel = s.selection.main;
  if (s.selection.ranges.length > 1 || !sel.empty || !hiddenTitle(s)) return false;
  const end = titleEnd(s);
  if (s.doc.lineAt(sel.head).number !== s.doc.lineAt(end).number) return false;
  const up = view.moveVertically(sel, false);
  if (up.head !== sel.head && s.doc.lineAt(up.head).number === s.doc.lineAt(sel.head).number && up.head >= end) return false;
  focusTitle();
  return true;
}
