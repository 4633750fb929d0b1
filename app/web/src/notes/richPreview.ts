// Callouts, math and diagrams in the live preview. Callouts become tinted boxes with their type's
// icon; formulas are typeset with KaTeX and diagrams drawn with Mermaid, each library loaded the
// first time a note needs it. A formula or diagram shows its source while a selection touches it;
// a failure shows a short sentence that points at the faulty line.
import { syntaxTree } from "@codemirror/language";
import type { SyntaxNode } from "@lezer/common";
import { RangeSetBuilder, StateField, type EditorState, type Extension, type Range, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { frontMatterEnd } from "../lib/markdown";
import { calloutHead, calloutLook, diagramError, mathErrorLine, mathMessage, quietLine, scanRichBlocks, type RichBlock } from "../lib/richBlocks";
import { codeLines, LeaveHint } from "./codeBlocks";
import { bodyHidden, calloutFolding, calloutToggles, FoldButton, isFolded } from "./calloutFold";
import { iconSvg } from "./icons";

// --- Libraries, loaded once ----------------------------------------------------------------------

type Katex = typeof import("katex").default;
type Mermaid = typeof import("mermaid").default;
let katexLoad: Promise<Katex> | undefined;
let mermaidLoad: Promise<Mermaid> | undefined;

function loadKatex(): Promise<Katex> {
  katexLoad ??= Promise.all([import("katex"), import("katex/dist/katex.min.css")]).then(([k]) => k.default);
  return katexLoad;
}

function cssVar(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

function loadMermaid(): Promise<Mermaid> {
  mermaidLoad ??= import("mermaid").then((m) => {
    const mermaid = m.default;
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: "strict",
      suppressErrorRendering: true,
      theme: "base",
      fontFamily: cssVar("--sans") || "sans-serif",
      themeVariables: {
        darkMode: document.documentElement.dataset.base !== "light",
        background: cssVar("--bg"),
        primaryColor: cssVar("--surface-hover"),
        primaryTextColor: cssVar("--text"),
        lineColor: cssVar("--text-dim"),
        fontSize: "14px",
      },
      flowchart: { curve: "basis", padding: 12 },
      sequence: { mirrorActors: false },
    });
    return mermaid;
  });
  return mermaidLoad;
}

// --- The error box ---------------------------------------------------------------------------------

function errorBox(title: string, message: string, line?: number, lineText?: string): HTMLElement {
  const box = document.createElement("div");
  box.className = "cm-rich-error";
  box.setAttribute("role", "alert");
  const head = document.createElement("div");
  head.className = "cm-rich-error-head";
  head.innerHTML = `<span class="cm-rich-error-icon">⚠</span>`;
  const t = document.createElement("strong");
  t.textContent = title;
  head.append(t);
  if (line !== undefined) {
    const badge = document.createElement("span");
    badge.className = "cm-rich-error-line";
    badge.textContent = `Line ${line}`;
    head.append(badge);
  }
  const text = document.createElement("p");
  text.textContent = message;
  box.append(head, text);
  if (line !== undefined && lineText !== undefined) {
    const row = document.createElement("div");
    row.className = "cm-rich-error-source";
    row.innerHTML = `<span class="n"></span><code></code>`;
    row.querySelector(".n")!.textContent = String(line);
    row.querySelector("code")!.textContent = lineText.trim();
    box.append(row);
  }
  return box;
}

// --- Widgets -----------------------------------------------------------------------------------------

class MathWidget extends WidgetType {
  constructor(readonly tex: string, readonly display: boolean) {
    super();
  }
  eq(o: MathWidget) {
    return o.tex === this.tex && o.display === this.display;
  }
  toDOM() {
    const el = document.createElement(this.display ? "div" : "span");
    el.className = this.display ? "cm-math cm-math-block" : "cm-math";
    el.textContent = this.tex;
    loadKatex().then(
      (katex) => {
        try {
          katex.render(this.tex, el, { displayMode: this.display, throwOnError: true, output: "htmlAndMathml" });
          el.classList.remove("cm-math-error");
        } catch (e) {
          const err = e as { rawMessage?: string; message?: string; position?: number };
          const message = mathMessage(err);
          el.classList.add("cm-math-error");
          if (this.display) {
            const at = mathErrorLine(this.tex, err.position);
            el.replaceChildren(errorBox("Couldn't typeset this", message, at?.line, at?.text));
          } else {
            el.textContent = this.tex;
            el.title = message;
          }
        }
      },
      () => {},
    );
    return el;
  }
  ignoreEvent() {
    return false;
  }
}

let renders = 0;

class DiagramWidget extends WidgetType {
  constructor(readonly source: string) {
    super();
  }
  eq(o: DiagramWidget) {
    return o.source === this.source;
  }
  toDOM() {
    const box = document.createElement("div");
    box.className = "cm-diagram drawing";
    const canvas = document.createElement("div");
    canvas.className = "cm-diagram-canvas";
    canvas.textContent = "Drawing…";
    const edit = document.createElement("span");
    edit.className = "cm-diagram-edit";
    edit.textContent = "✎ Edit";
    box.append(canvas, edit);
    const id = `quillvane-diagram-${++renders}`;
    loadMermaid()
      .then(async (mermaid) => {
        try {
          const { svg } = await mermaid.render(id, this.source);
          canvas.innerHTML = svg;
          box.classList.remove("drawing", "error");
        } catch (e) {
          const { message, line } = diagramError(e instanceof Error ? e.message : String(e), this.source);
          canvas.replaceChildren(errorBox("Couldn't draw this diagram", message, line, line ? this.source.split("\n")[line - 1] : undefined));
          box.classList.remove("drawing");
          box.classList.add("error");
        } finally {
          document.getElementById(`d${id}`)?.remove();
        }
      })
      .catch(() => {
        canvas.textContent = this.source;
        box.classList.remove("drawing");
      });
    return box;
  }
  ignoreEvent() {
    return false;
  }
}

// --- Math and diagram decorations ---------------------------------------------------------------

function touched(state: EditorState, b: RichBlock): boolean {
  const first = state.doc.lineAt(b.from).number;
  const last = state.doc.lineAt(b.to).number;
  return state.selection.ranges.some((r) => state.doc.lineAt(r.from).number <= last && state.doc.lineAt(r.to).number >= first);
}

// Inside code, HTML or a comment, where Markdown constructs are not read.
export function inCode(state: EditorState, pos: number): boolean {
  for (let n: SyntaxNode | null = syntaxTree(state).resolveInner(pos, 1); n; n = n.parent) {
    if (/Code|HTML|Comment/.test(n.name)) return true;
  }
  return false;
}

function richDecorations(state: EditorState, blocks: RichBlock[]): DecorationSet {
  const { doc } = state;
  const out: Range<Decoration>[] = [];
  for (const b of blocks) {
    if (b.kind === "inline") {
      if (inCode(state, b.from)) continue;
      if (touched(state, b)) out.push(Decoration.mark({ class: "cm-math-source" }).range(b.from, b.to));
      else out.push(Decoration.replace({ widget: new MathWidget(b.source, false) }).range(b.from, b.to));
      continue;
    }
    if (!b.source.trim()) continue;
    const widget = b.kind === "mermaid" ? new DiagramWidget(b.source) : new MathWidget(b.source, true);
    const first = doc.lineAt(b.from);
    const last = doc.lineAt(b.to);
    const alone = !doc.sliceString(first.from, b.from).trim() && !doc.sliceString(b.to, last.to).trim();
    if (touched(state, b) || !alone) {
      out.push(Decoration.widget({ widget, block: true, side: 1 }).range(last.to));
      // A formula being edited on lines of its own reads as code, with the key that leaves it.
      if (alone && b.kind === "block") {
        codeLines(doc, first.number, last.number, out);
        out.push(Decoration.widget({ widget: new LeaveHint(), side: 1 }).range(last.to));
      }
    } else out.push(Decoration.replace({ widget, block: true }).range(first.from, last.to));
  }
  return Decoration.set(out, true);
}

function scan(state: EditorState): RichBlock[] {
  const text = state.doc.toString();
  return scanRichBlocks(text, frontMatterEnd(text.slice(0, 65_536)));
}

// The blocks after an edit that cannot have made, ended or changed one (typing in a line of
// prose, the usual case), moved along with the text; otherwise undefined, and the text is read
// again. Reading a long note at every key would cost more than the key's frame.
function mappedBlocks(blocks: RichBlock[], tr: Transaction): RichBlock[] | undefined {
  let quiet = true;
  tr.changes.iterChanges((fromA, toA, fromB, toB) => {
    if (!quiet) return;
    const before = tr.startState.doc.lineAt(fromA);
    const after = tr.state.doc.lineAt(fromB);
    quiet = before.number > 1 && toA <= before.to && toB <= after.to && quietLine(before.text) && quietLine(after.text) && !blocks.some((b) => fromA <= b.to && toA >= b.from);
  });
  return quiet ? blocks.map((b) => ({ ...b, from: tr.changes.mapPos(b.from), to: tr.changes.mapPos(b.to) })) : undefined;
}

const richField = StateField.define<{ blocks: RichBlock[]; deco: DecorationSet }>({
  create: (state) => {
    const blocks = scan(state);
    return { blocks, deco: richDecorations(state, blocks) };
  },
  update: (rich, tr) => {
    if (tr.docChanged) {
      const blocks = mappedBlocks(rich.blocks, tr) ?? scan(tr.state);
      return { blocks, deco: richDecorations(tr.state, blocks) };
    }
    if (tr.selection || syntaxTree(tr.startState) !== syntaxTree(tr.state)) return { blocks: rich.blocks, deco: richDecorations(tr.state, rich.blocks) };
    return rich;
  },
  provide: (f) => EditorView.decorations.from(f, (rich) => rich.deco),
});

// --- Callouts -------------------------------------------------------------------------------------------

class CalloutIcon extends WidgetType {
  constructor(readonly icon: string, readonly label: string) {
    super();
  }
  eq(o: CalloutIcon) {
    return o.icon === this.icon && o.label === this.label;
  }
  toDOM() {
    const el = document.createElement("span");
    el.className = "cm-callout-head";
    el.dataset.icon = this.icon;
    el.append(iconSvg(this.icon, 16), this.label);
    return el;
  }
}

function callouts(view: EditorView): DecorationSet {
  const { state } = view;
  const builder = new RangeSetBuilder<Decoration>();
  const active = new Set(view.hasFocus ? state.selection.ranges.map((r) => state.doc.lineAt(r.head).number) : []);
  // A folded callout splits the visible ranges around its body: a quote met again in the next
  // range is already drawn.
  let drawnTo = -1;
  for (const { from, to } of view.visibleRanges) {
    syntaxTree(state).iterate({
      from,
      to,
      // Callouts are top-level quotes: a quote inside a list item or another quote is a quote.
      enter: (node) => {
        if (node.name === "Document") return;
        if (node.name !== "Blockquote") return false;
        if (node.from < drawnTo) return false;
        drawnTo = node.to;
        const firstLine = state.doc.lineAt(node.from);
        const head = calloutHead(firstLine.text);
        if (!head) return false;
        const look = calloutLook(head.type);
        const lastLine = state.doc.lineAt(node.to);
        const folded = isFolded(state, firstLine.from, head.fold);
        const shut = folded && bodyHidden(state, firstLine, lastLine);
        for (let n = firstLine.number; n <= (shut ? firstLine.number : lastLine.number); n++) {
          const line = state.doc.line(n);
          const cls = `cm-callout${n === firstLine.number ? " cm-callout-first" : ""}${n === lastLine.number || shut ? " cm-callout-last" : ""}`;
          builder.add(line.from, line.from, Decoration.line({ class: cls, attributes: { style: `--callout: var(--c-${look.colour})` } }));
          if (n === firstLine.number && !active.has(n)) {
            const label = head.title ? "" : head.typed.charAt(0).toUpperCase() + head.typed.slice(1);
            builder.add(line.from, line.from + head.titleStart, Decoration.replace({ widget: new CalloutIcon(look.icon, label) }));
            if (head.title) builder.add(line.from + head.titleStart, line.to, Decoration.mark({ class: "cm-callout-title" }));
          }
          if (n === firstLine.number && head.fold) builder.add(line.to, line.to, Decoration.widget({ widget: new FoldButton(line.from, folded), side: 1 }));
          if (n !== firstLine.number && !active.has(n)) {
            const mark = /^\s*>\s?/.exec(line.text);
            if (mark) builder.add(line.from, line.from + mark[0].length, Decoration.replace({}));
          }
        }
        return false;
      },
    });
  }
  return builder.finish();
}

const calloutPlugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = callouts(view);
    }
    update(u: ViewUpdate) {
      const toggled = u.startState.field(calloutToggles, false) !== u.state.field(calloutToggles, false);
      if (toggled || u.docChanged || u.selectionSet || u.viewportChanged || u.focusChanged || syntaxTree(u.startState) !== syntaxTree(u.state)) this.decorations = callouts(u.view);
    }
  },
  { decorations: (v) => v.decorations },
);

export const richPreview: Extension = [calloutFolding, calloutPlugin, richField];
