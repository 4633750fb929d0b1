// Folding callouts: the start positions of the callouts a person toggled (kept in place through
// later edits), the fold button at the end of a foldable head, and the body of a folded callout
// hidden as one block the cursor cannot enter, unless the main cursor already lies inside it.
import { syntaxTree } from "@codemirror/language";
import { StateEffect, StateField, type EditorState, type Extension, type Range } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { calloutFolded, calloutHead } from "../lib/richBlocks";

export const toggleCallout = StateEffect.define<number>({ map: (pos, change) => change.mapPos(pos) });

export const calloutToggles = StateField.define<readonly number[]>({
  create: () => [],
  update(list, tr) {
    let next = tr.docChanged ? list.map((p) => tr.changes.mapPos(p)) : list;
    for (const e of tr.effects) {
      if (!e.is(toggleCallout)) continue;
      next = next.includes(e.value) ? next.filter((p) => p !== e.value) : [...next, e.value];
    }
    return next;
  },
});

// Whether the callout that starts at `from` with this fold marker is folded now.
export function isFolded(state: EditorState, from: number, fold: "+" | "-" | null): boolean {
  return calloutFolded(fold, (state.field(calloutToggles, false) ?? []).includes(from));
}

// Whether a folded callout's body lines are hidden now: there are some, and the main cursor is not
// among them.
export function bodyHidden(state: EditorState, first: { number: number; to: number }, last: { number: number; to: number }): boolean {
  const cursor = state.selection.main.head;
  return last.number > first.number && !(cursor > first.to && cursor <= last.to);
}

export class FoldButton extends WidgetType {
  constructor(readonly from: number, readonly folded: boolean) {
    super();
  }
  eq(o: FoldButton) {
    return o.from === this.from && o.folded === this.folded;
  }
  toDOM(view: EditorView) {
    const b = document.createElement("button");
    b.className = `cm-callout-fold${this.folded ? " folded" : ""}`;
    b.setAttribute("aria-label", this.folded ? "Unfold" : "Fold");
    b.dataset.tip = this.folded ? "Unfold" : "Fold";
    b.tabIndex = -1;
    b.innerHTML = '<svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="m6 9 6 6 6-6"/></svg>';
    b.addEventListener("mousedown", (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      view.dispatch({ effects: toggleCallout.of(this.from) });
    });
    return b;
  }
  ignoreEvent() {
    return true;
  }
}

function foldedBodies(state: EditorState): DecorationSet {
  const toggles = state.field(calloutToggles, false) ?? [];
  const out: Range<Decoration>[] = [];
  syntaxTree(state).iterate({
    // Callouts are top-level quotes: nothing below the document's own children is visited.
    enter: (node) => {
      if (node.name === "Document") return;
      if (node.name !== "Blockquote") return false;
      const first = state.doc.lineAt(node.from);
      const head = calloutHead(first.text);
      if (head && calloutFolded(head.fold, toggles.includes(first.from))) {
        const last = state.doc.lineAt(node.to);
        if (bodyHidden(state, first, last)) out.push(Decoration.replace({}).range(first.to, last.to));
      }
      return false;
    },
  });
  return Decoration.set(out);
}

const foldedField = StateField.define<DecorationSet>({
  create: foldedBodies,
  update(deco, tr) {
    const changed =
      tr.docChanged ||
      tr.selection ||
      tr.effects.some((e) => e.is(toggleCallout)) ||
      syntaxTree(tr.startState) !== syntaxTree(tr.state);
    return changed ? foldedBodies(tr.state) : deco;
  },
  provide: (f) => [EditorView.decorations.from(f), EditorView.atomicRanges.of((v) => v.state.field(f))],
});

export const calloutFolding: Extension = [calloutToggles, foldedField];
