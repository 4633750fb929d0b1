// The block menu: "/" at the start of a line (or after a space) opens a list of blocks to insert,
// filtered by what is typed after it; choosing one puts its snippet in place of the "/" and the
// query. The same blocks serve the context menu's "Insert" entries and the insert commands.
import { snippet, startCompletion } from "@codemirror/autocomplete";
import { syntaxTree } from "@codemirror/language";
import { Facet, Prec, StateEffect, StateField, type EditorState, type Extension } from "@codemirror/state";
import { EditorView, keymap, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { block, keepsMenuOpen, opensBlockMenu, placeBlock, rankBlocks, type BlockItem } from "../lib/blocks";
import { dailyPlace } from "../lib/daily";
import { formatDate, today } from "../lib/dates";
import { loadNotesPrefs } from "./prefs";

// What the editor lends the blocks that act rather than insert.
export type BlockHost = { attach?: (view: EditorView) => void; dictate?: (view: EditorView) => void };

export type BlockMenuModel = { view: EditorView; pos: number; query: string; items: BlockItem[]; active: number };

type MenuState = { pos: number; query: string; active: number } | null;

const openAt = StateEffect.define<number>();
const closeMenu = StateEffect.define<null>();
const setActive = StateEffect.define<number>();

const CODE_LIKE = /^(InlineCode|FencedCode|CodeBlock|CodeText|HTMLBlock|HTMLTag|CommentBlock|Comment|ProcessingInstructionBlock)$/;

function inCodeLike(state: EditorState, pos: number): boolean {
  for (let n: ReturnType<typeof syntaxTree>["topNode"] | null = syntaxTree(state).resolveInner(pos, -1); n; n = n.parent) {
    if (CODE_LIKE.test(n.name)) return true;
  }
  return false;
}

const menuField = StateField.define<MenuState>({
  create: () => null,
  update(value, tr) {
    let opened = false;
    for (const e of tr.effects) {
      if (e.is(openAt)) (value = { pos: e.value, query: "", active: 0 }), (opened = true);
      else if (e.is(closeMenu)) return null;
    }
    if (!value) return null;
    const pos = opened ? value.pos : tr.changes.mapPos(value.pos, 1);
    const sel = tr.state.selection;
    const head = sel.main.head;
    if (sel.ranges.length > 1 || !sel.main.empty || head <= pos || tr.state.sliceDoc(pos, pos + 1) !== "/") return null;
    if (tr.state.doc.lineAt(pos).number !== tr.state.doc.lineAt(head).number) return null;
    const query = tr.state.sliceDoc(pos + 1, head);
    if (!keepsMenuOpen(query)) return null;
    let active = query === value.query ? value.active : 0;
    for (const e of tr.effects) if (e.is(setActive)) active = e.value;
    return { pos, query, active };
  },
});

// Blocks whose action the editor cannot run (no file chooser, no dictation) are left out.
const usable = Facet.define<BlockHost, BlockHost>({ combine: (v) => v[0] ?? {} });

export function blockUsable(b: BlockItem, host: BlockHost): boolean {
  return b.run === "image" ? !!host.attach : b.run === "dictation" ? !!host.dictate : true;
}

const rankedCache = new WeakMap<object, BlockItem[]>();
function ranked(state: EditorState, m: NonNullable<MenuState>): BlockItem[] {
  let r = rankedCache.get(m);
  const host = state.facet(usable);
  if (!r) rankedCache.set(m, (r = rankBlocks(m.query).filter((b) => blockUsable(b, host))));
  return r;
}

export function blockMenuOpen(state: EditorState): boolean {
  return !!state.field(menuField, false);
}

function escapeSnippet(text: string): string {
  return text.replace(/[{}]/g, "\\$&");
}

// `insert_block`: over the whole line when the line holds nothing else, else after the line.
export function insertBlock(view: EditorView, template: string, range: { from: number; to: number }): void {
  const p = placeBlock(view.state.doc.toString(), range);
  snippet(escapeSnippet(p.keep) + p.lead + template)(view, null, p.from, p.to);
  view.focus();
}

// `apply_block`: a block chosen from the menu, the context menu or a command, over a range.
export function applyBlock(view: EditorView, b: BlockItem, host: BlockHost, range: { from: number; to: number }): void {
  if (b.run) {
    view.dispatch({ changes: { from: range.from, to: range.to }, selection: { anchor: range.from }, userEvent: "input.type" });
    view.focus();
    if (b.run === "image") host.attach?.(view);
    else if (b.run === "dictation") host.dictate?.(view);
    else {
      void loadNotesPrefs().then((prefs) => {
        const text = b.run === "date" ? formatDate(today(), prefs.dateFormat) : `[[${dailyPlace(today(), prefs).title}]]`;
        const at = view.state.selection.main;
        view.dispatch({ changes: { from: at.from, to: at.to, insert: text }, selection: { anchor: at.from + text.length }, userEvent: "input.type" });
      });
    }
    return;
  }
  if (b.inline) {
    snippet(b.insert!)(view, null, range.from, range.to);
    view.focus();
  } else insertBlock(view, b.insert!, range);
  if (b.suggest) startCompletion(view);
}

// `open_block_menu`: on a line of its own, a "/" with the menu open at it.
export function openBlockMenu(view: EditorView): void {
  const { state } = view;
  const sel = state.selection.main;
  const line = state.doc.lineAt(sel.head);
  if (!sel.empty || line.text.trim() !== "") {
    const at = line.to + 2;
    view.dispatch({ changes: { from: line.to, insert: "\n\n/" }, selection: { anchor: at + 1 }, effects: openAt.of(at), scrollIntoView: true, userEvent: "input.type" });
  } else {
    view.dispatch({ changes: { from: sel.from, to: sel.to, insert: "/" }, selection: { anchor: sel.from + 1 }, effects: openAt.of(sel.from), userEvent: "input.type" });
  }
  view.focus();
}

// `insert_note_link`: "[[]]" in place of the selection and completion open inside it.
export function insertNoteLink(view: EditorView): void {
  const sel = view.state.selection.main;
  view.dispatch({ changes: { from: sel.from, to: sel.to, insert: "[[]]" }, selection: { anchor: sel.from + 2 }, userEvent: "input.type" });
  view.focus();
  startCompletion(view);
}

// The blocks as the context menu and the commands use them: over the selection.
export function applyBlockById(view: EditorView, id: string, host: BlockHost): void {
  const { from, to } = view.state.selection.main;
  applyBlock(view, block(id), host, { from, to });
}

export function chooseBlock(view: EditorView, index: number, host: BlockHost): void {
  const m = view.state.field(menuField, false);
  if (!m) return;
  const b = ranked(view.state, m)[index];
  if (!b) return;
  view.dispatch({ effects: closeMenu.of(null) });
  applyBlock(view, b, host, { from: m.pos, to: view.state.selection.main.head });
}

export function setBlockMenuActive(view: EditorView, index: number): void {
  if (view.state.field(menuField, false)?.active !== index) view.dispatch({ effects: setActive.of(index) });
}

function moveActive(step: number) {
  return (view: EditorView) => {
    const m = view.state.field(menuField, false);
    const n = m ? ranked(view.state, m).length : 0;
    if (!m || n === 0) return false;
    view.dispatch({ effects: setActive.of((((m.active + step) % n) + n) % n) });
    return true;
  };
}

// The menu's extension: `listen` receives the menu's model whenever it changes, or null.
export function blockMenu(host: BlockHost, listen: (m: BlockMenuModel | null) => void): Extension {
  const choose = (view: EditorView) => {
    const m = view.state.field(menuField, false);
    if (!m) return false;
    if (ranked(view.state, m).length === 0) {
      view.dispatch({ effects: closeMenu.of(null) });
      return false;
    }
    chooseBlock(view, m.active, host);
    return true;
  };
  return [
    menuField,
    usable.of(host),
    EditorView.inputHandler.of((view, from, to, text) => {
      const { state } = view;
      if (text !== "/" || state.readOnly) return false;
      const line = state.doc.lineAt(from);
      if (!opensBlockMenu(line.text.slice(0, from - line.from)) || inCodeLike(state, from)) return false;
      view.dispatch({ changes: { from, to, insert: "/" }, selection: { anchor: from + 1 }, effects: openAt.of(from), userEvent: "input.type", scrollIntoView: true });
      return true;
    }),
    Prec.highest(
      keymap.of([
        { key: "ArrowDown", run: moveActive(1) },
        { key: "ArrowUp", run: moveActive(-1) },
        { key: "PageDown", run: moveActive(5) },
        { key: "PageUp", run: moveActive(-5) },
        { key: "Enter", run: choose },
        { key: "Tab", run: choose },
        { key: "Escape", run: (view) => (blockMenuOpen(view.state) ? (view.dispatch({ effects: closeMenu.of(null) }), true) : false) },
      ]),
    ),
    ViewPlugin.fromClass(
      class {
        constructor(readonly view: EditorView) {}
        update(u: ViewUpdate) {
          const m = u.state.field(menuField, false);
          if (m && u.focusChanged && !u.view.hasFocus) {
            queueMicrotask(() => u.view.state.field(menuField, false) && u.view.dispatch({ effects: closeMenu.of(null) }));
          }
          if (m !== u.startState.field(menuField, false)) listen(m ? { view: u.view, pos: m.pos, query: m.query, items: ranked(u.state, m), active: m.active } : null);
        }
        destroy() {
          listen(null);
        }
      },
    ),
  ];
}
