// Callouts, math and diagrams in the live preview. Callouts become tinted boxes with their type's
// icon; formulas are typeset with KaTeX and diagrams drawn with Mermaid, each library loaded the
// first time a note needs it. A formula or diagram shows its source while a selection touches it;
// a failure shows a short sentence that points at the faulty line.
import { syntaxTree } from "@codemirror/language";
import type { SyntaxNode } from "@lezer/common";
import { RangeSetBuilder, StateEffect, StateField, type EditorState, type Extension, type Range, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { frontMatterEnd } from "../lib/markdown";
import { calloutHead, calloutLook, mathErrorLine, mathMessage, quietLine, scanRichBlocks, type RichBlock } from "../lib/richBlocks";
import { codeLines, LeaveHint } from "./codeBlocks";
import { bodyHidden, calloutFolding, calloutToggles, FoldButton, isFolded } from "./calloutFold";
import { iconSvg } from "./icons";
import { cursorLines, workingRanges } from "./livePreview";
import { drawDiagram, errorBox, onDiagramLook } from "./diagrams";
import { previewChanged } from "./previewPlugin";

// --- Libraries, loaded once ----------------------------------------------------------------------

type Katex = typeof import("katex").default;
let katexLoad: Promise<Katex> | undefined;

function loadKatex(): Promise<Katex> {
  katexLoad ??= Promise.all([import("katex"), import("katex/dist/katex.min.css")]).then(([k]) => k.default);
  return katexLoad;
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

// A diagram drawn in the look of the theme in use (`look` is that look's key: a theme switch
// that changes it draws the diagram again).
class DiagramWidget extends WidgetType {
  constructor(readonly source: string, readonly look: string) {
    super();
  }
  eq(o: DiagramWidget) {
    return o.source === this.source && o.look === this.look;
  }
  toDOM(view: EditorView) {
    const box = document.createElement("div");
    box.className = "cm-diagram drawing";
    const canvas = document.createElement("div");
    canvas.className = "cm-diagram-canvas";
    canvas.textContent = "Drawing…";
    const edit = document.createElement("span");
    edit.className = "cm-diagram-edit";
    edit.append(iconSvg("pencil", 12), " Edit");
    box.append(canvas, edit);
    void drawDiagram(box, canvas, this.source).then((line) => {
      // The faulty line is remembered for the source (marked while it shows), while the editor is.
      if (line === "unloaded" || !view.dom.isConnected) return;
      if (view.state.field(richField).errors.get(this.source) !== line) view.dispatch({ effects: setErrorLine.of({ source: this.source, line }) });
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
  return workingRanges(state).some((r) => state.doc.lineAt(r.from).number <= last && state.doc.lineAt(r.to).number >= first);
}

// Inside code, HTML or a comment, where Markdown constructs are not read.
export function inCode(state: EditorState, pos: number): boolean {
  for (let n: SyntaxNode | null = syntaxTree(state).resolveInner(pos, 1); n; n = n.parent) {
    if (/Code|HTML|Comment/.test(n.name)) return true;
  }
  return false;
}

// The line at which the last drawing of a diagram's source failed (from 1, counted from the line
// after the opening fence), or none when it drew.
const setErrorLine = StateEffect.define<{ source: string; line: number | undefined }>();
// The look of diagrams changed (a theme switch): they are drawn again.
const setLook = StateEffect.define<string>();

type Rich = { blocks: RichBlock[]; errors: ReadonlyMap<string, number>; look: string; deco: DecorationSet };

function richDecorations(state: EditorState, { blocks, errors, look }: Omit<Rich, "deco">): DecorationSet {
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
    const widget = b.kind === "mermaid" ? new DiagramWidget(b.source, look) : new MathWidget(b.source, true);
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
      const bad = b.kind === "mermaid" ? errors.get(b.source) : undefined;
      if (bad !== undefined && first.number + bad < last.number) out.push(errorSource.range(doc.line(first.number + bad).from));
    } else out.push(Decoration.replace({ widget, block: true }).range(first.from, last.to));
  }
  return Decoration.set(out, true);
}

const errorSource = Decoration.line({ class: "cm-diagram-error-source" });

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

const richField = StateField.define<Rich>({
  create: (state) => {
    const rich = { blocks: scan(state), errors: new Map<string, number>(), look: "" };
    return { ...rich, deco: richDecorations(state, rich) };
  },
  update: (rich, tr) => {
    let { errors, look } = rich;
    for (const e of tr.effects) {
      if (e.is(setLook)) look = e.value;
      else if (e.is(setErrorLine)) {
        const next = new Map(errors);
        if (e.value.line === undefined) next.delete(e.value.source);
        else next.set(e.value.source, e.value.line);
        errors = next;
      }
    }
    const blocks = tr.docChanged ? (mappedBlocks(rich.blocks, tr) ?? scan(tr.state)) : rich.blocks;
    const changed = tr.docChanged || errors !== rich.errors || look !== rich.look;
    if (changed || tr.selection || syntaxTree(tr.startState) !== syntaxTree(tr.state)) {
      const next = { blocks, errors, look };
      return { ...next, deco: richDecorations(tr.state, next) };
    }
    return rich;
  },
  provide: (f) => EditorView.decorations.from(f, (rich) => rich.deco),
});

// Tells this editor's diagrams when a theme switch changes their look.
const lookFollower = ViewPlugin.fromClass(
  class {
    stop: () => void;
    constructor(view: EditorView) {
      this.stop = onDiagramLook((key) => view.dispatch({ effects: setLook.of(key) }));
    }
    destroy() {
      this.stop();
    }
  },
);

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
  const active = cursorLines(view);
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
      if (toggled || previewChanged(u)) this.decorations = callouts(u.view);
    }
  },
  { decorations: (v) => v.decorations },
);

export const richPreview: Extension = [calloutFolding, calloutPlugin, richField, lookFollower];
