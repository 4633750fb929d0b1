// Markdown tables in the live preview: a table shows as a real table until a selection touches it,
// then as its source; tables that were edited are padded to equal column widths once the cursor
// moves on (or before a save), Tab and Shift+Tab walk the cells, and Tab in the last cell adds a
// row.
import { syntaxTree } from "@codemirror/language";
import { Annotation, EditorSelection, Prec, StateEffect, StateField, type ChangeSpec, type EditorState, type Extension, type Range } from "@codemirror/state";
import { Decoration, EditorView, keymap, WidgetType, type DecorationSet } from "@codemirror/view";
import { inlineTokens, type Inline } from "../lib/links";
import { frontMatterEnd } from "../lib/markdown";
import { alignOf, cellPlace, currentCell, formatTable, isDelimiterRow, pipes, placeInRow, splitCells, tableCells } from "../lib/tables";
import { LeaveHint } from "./codeBlocks";
import { workingRanges } from "./livePreview";

type Table = { from: number; to: number };

// Every table after the front matter, from its first line's start to its last line's end.
export function tablesIn(state: EditorState): Table[] {
  const out: Table[] = [];
  const start = frontMatterEnd(state.doc.sliceString(0, 65_536));
  syntaxTree(state).iterate({
    enter: (n) => {
      // Only tables of their own lines: one inside a quote or a list item would lose its marks or
      // its indent when rewritten.
      if (n.name !== "Table") return n.name === "Document";
      const last = state.doc.lineAt(n.to > n.from && state.doc.lineAt(n.to).from === n.to ? n.to - 1 : n.to);
      if (last.to > start) out.push({ from: state.doc.lineAt(n.from).from, to: last.to });
      return false;
    },
  });
  return out;
}

const tableAt = (state: EditorState, pos: number) => tablesIn(state).find((t) => pos >= t.from && pos <= t.to);

function linesOf(state: EditorState, t: Table): { lines: string[]; starts: number[] } {
  const lines: string[] = [];
  const starts: number[] = [];
  for (let n = state.doc.lineAt(t.from).number, last = state.doc.lineAt(t.to).number; n <= last; n++) {
    const line = state.doc.line(n);
    lines.push(line.text);
    starts.push(line.from);
  }
  return { lines, starts };
}

const touches = (state: EditorState, t: Table) => workingRanges(state).some((r) => r.from <= t.to && r.to >= t.from);

// --- The rendered table ------------------------------------------------------------------------

// Table cells and callout titles: code, emphasis, links, wikilinks; embeds show as text.
export function inlineNodes(tokens: Inline[]): Node[] {
  return tokens.map((t) => {
    switch (t.kind) {
      case "text":
        return document.createTextNode(t.text);
      case "code": {
        const el = document.createElement("code");
        el.textContent = t.text;
        return el;
      }
      case "strong":
      case "em":
      case "strike": {
        const el = document.createElement(t.kind === "strike" ? "s" : t.kind);
        el.append(...inlineNodes(t.children));
        return el;
      }
      case "wiki": {
        const a = document.createElement("a");
        a.className = "cm-lp-link cm-lp-wikilink cm-wikilink";
        a.textContent = t.text;
        a.dataset.wiki = t.target;
        if (t.heading) a.dataset.heading = t.heading;
        a.dataset.target = t.heading ? `${t.target}#${t.heading}` : t.target;
        return a;
      }
      case "link": {
        const a = document.createElement("a");
        a.className = "cm-lp-link";
        a.dataset.href = t.href.replace(/^<(.*)>$/, "$1");
        a.append(...inlineNodes(t.children));
        return a;
      }
    }
  });
}

// Where a cell's text starts in its line: the first non-space character after its "|", or the
// line's end.
function cellStarts(line: string): number[] {
  const ps = pipes(line);
  const lead = line.trimStart().startsWith("|");
  const bounds = lead ? ps : [-1, ...ps];
  return bounds.map((p) => {
    let i = p + 1;
    while (i < line.length && line[i] === " ") i++;
    return i;
  });
}

class TableWidget extends WidgetType {
  constructor(readonly lines: string[], readonly starts: number[]) {
    super();
  }
  eq(o: TableWidget) {
    return o.lines.join("\n") === this.lines.join("\n");
  }
  toDOM() {
    const wrap = document.createElement("div");
    wrap.className = "cm-table-widget";
    const table = document.createElement("table");
    table.className = "cm-table";
    const head = splitCells(this.lines[0]);
    const columns = Math.max(1, head.length);
    const aligns = splitCells(this.lines[1]).map(alignOf);
    const row = (r: number, tag: "th" | "td") => {
      const tr = document.createElement("tr");
      const cells = splitCells(this.lines[r]);
      const at = cellStarts(this.lines[r]);
      const offset = this.starts[r] - this.starts[0];
      for (let c = 0; c < columns; c++) {
        const cell = document.createElement(tag);
        const a = aligns[c] ?? "none";
        if (a !== "none") cell.style.textAlign = a;
        cell.append(...inlineNodes(inlineTokens(cells[c] ?? "")));
        cell.dataset.at = String(offset + Math.min(at[c] ?? this.lines[r].length, this.lines[r].length));
        tr.append(cell);
      }
      return tr;
    };
    const thead = document.createElement("thead");
    thead.append(row(0, "th"));
    const tbody = document.createElement("tbody");
    for (let r = 2; r < this.lines.length; r++) tbody.append(row(r, "td"));
    table.append(thead, tbody);
    wrap.append(table);
    return wrap;
  }
  ignoreEvent() {
    return false;
  }
}

function tableDecorations(state: EditorState): DecorationSet {
  const out: Range<Decoration>[] = [];
  for (const t of tablesIn(state)) {
    const { lines, starts } = linesOf(state, t);
    if (touches(state, t)) {
      for (const s of starts) out.push(Decoration.line({ class: "cm-table-source" }).range(s));
      out.push(Decoration.widget({ widget: new LeaveHint(), side: 1 }).range(t.to));
    } else if (lines.length >= 2 && isDelimiterRow(lines[1])) {
      out.push(Decoration.replace({ widget: new TableWidget(lines, starts), block: true }).range(t.from, t.to));
    }
  }
  return Decoration.set(out, true);
}

const tableField = StateField.define<DecorationSet>({
  create: tableDecorations,
  update: (deco, tr) => (tr.docChanged || tr.selection || syntaxTree(tr.startState) !== syntaxTree(tr.state) ? tableDecorations(tr.state) : deco),
  provide: (f) => EditorView.decorations.from(f),
});

// --- Pending tables and their formatting ---------------------------------------------------------

const formatting = Annotation.define<boolean>();
const setPending = StateEffect.define<number[]>();

// Positions of changes that may lie in a table; the ones that do not are dropped when formatting.
const pendingField = StateField.define<number[]>({
  create: () => [],
  update(list, tr) {
    for (const e of tr.effects) if (e.is(setPending)) return e.value.map((p) => tr.changes.mapPos(p));
    if (!tr.docChanged) return list;
    const next = list.map((p) => tr.changes.mapPos(p));
    if (!tr.annotation(formatting)) {
      tr.changes.iterChangedRanges((_fa, _ta, from, to) => {
        const a = tr.state.doc.lineAt(from);
        const b = tr.state.doc.lineAt(to);
        if (a.text.includes("|") || b.text.includes("|")) next.push(from);
      });
    }
    return next;
  },
});

// Formats the pending tables, leaving the one the person is typing in (a selection, or a space
// before the cursor) when `keepAtCursor`; says whether the text changed.
export function formatPendingTables(view: EditorView, keepAtCursor: boolean): boolean {
  const state = view.state;
  const list = state.field(pendingField, false);
  if (!list?.length) return false;
  const tables = tablesIn(state);
  const sel = state.selection.main;
  const typing = !sel.empty || state.sliceDoc(sel.head - 1, sel.head) === " ";
  const kept: number[] = [];
  const todo: Table[] = [];
  for (const p of list) {
    const t = tables.find((x) => p >= x.from && p <= x.to);
    if (!t) continue;
    if (keepAtCursor && touches(state, t) && typing) kept.push(p);
    else if (!todo.includes(t)) todo.push(t);
  }
  const changes: ChangeSpec[] = [];
  let cursor: number | undefined;
  const cursorIn = state.selection.ranges.length === 1 && sel.empty ? sel.head : undefined;
  let shift = 0;
  for (const t of todo.sort((a, b) => a.from - b.from)) {
    const { lines, starts } = linesOf(state, t);
    const formatted = formatTable(lines);
    if (!formatted || formatted.join("\n") === lines.join("\n")) continue;
    changes.push({ from: t.from, to: t.to, insert: formatted.join("\n") });
    if (cursorIn !== undefined && cursorIn >= t.from && cursorIn <= t.to) {
      const row = starts.findLastIndex((s) => s <= cursorIn);
      const place = cellPlace(lines[row], cursorIn - starts[row]);
      const rowStart = formatted.slice(0, row).reduce((n, l) => n + l.length + 1, 0);
      cursor = t.from + shift + rowStart + placeInRow(formatted[row], place);
    }
    shift += formatted.join("\n").length - (t.to - t.from);
  }
  view.dispatch({
    changes,
    ...(cursor !== undefined ? { selection: EditorSelection.cursor(cursor) } : {}),
    effects: setPending.of(kept),
    annotations: formatting.of(true),
    ...(changes.length ? { userEvent: "input.format" } : {}),
  });
  return changes.length > 0;
}

// --- Keys and clicks ---------------------------------------------------------------------------

function moveCell(view: EditorView, dir: 1 | -1): boolean {
  const state = view.state;
  const pos = state.selection.main.head;
  const t = tableAt(state, pos);
  if (!t) return false;
  const { lines, starts } = linesOf(state, t);
  const cells = tableCells(lines, starts);
  const i = currentCell(cells, pos);
  if (dir < 0) {
    if (i > 0) view.dispatch({ selection: EditorSelection.range(cells[i - 1].from, cells[i - 1].to), scrollIntoView: true });
    return true;
  }
  if (i >= 0 && i < cells.length - 1) {
    view.dispatch({ selection: EditorSelection.range(cells[i + 1].from, cells[i + 1].to), scrollIntoView: true });
    return true;
  }
  const row = "\n|" + " |".repeat(Math.max(1, splitCells(lines[0]).length));
  view.dispatch({ changes: { from: t.to, insert: row }, selection: EditorSelection.cursor(t.to + 3), scrollIntoView: true, userEvent: "input" });
  return true;
}

const tableKeys = Prec.high(keymap.of([{ key: "Tab", run: (v) => moveCell(v, 1), shift: (v) => moveCell(v, -1) }]));

const tableClicks = EditorView.domEventHandlers({
  mousedown(e, view) {
    if (e.button !== 0 || e.shiftKey) return false;
    const target = e.target as HTMLElement;
    const widget = target.closest<HTMLElement>(".cm-table-widget");
    if (!widget) return false;
    // Links in cells open through the preview's link handling.
    if (target.closest(".cm-lp-link")) return false;
    const cell = target.closest<HTMLElement>("td, th");
    if (!cell?.dataset.at) return false;
    e.preventDefault();
    const at = view.posAtDOM(widget) + Number(cell.dataset.at);
    view.dispatch({ selection: EditorSelection.cursor(Math.min(at, view.state.doc.length)), scrollIntoView: true, userEvent: "select.pointer" });
    view.focus();
    return true;
  },
});

export const tables: Extension = [tableField, pendingField, tableKeys, tableClicks];
