// The live preview of the note editor: headings drawn at their sizes, Markdown marks hidden on
// every line the cursor is not on, wiki links drawn as links that open their note, and the front
// matter and the title heading kept out of the text (the properties panel and the title field
// show them) and out of reach of ordinary edits.
import { syntaxTree, HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { RangeSetBuilder, type Extension, type Range } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { tags as t } from "@lezer/highlight";
import { wikilinksIn, wikilinkDisplay } from "../lib/links";
import { hiddenStart } from "./hiddenTitle";

// Reloads from disk carry this mark; the hidden start of a note lives with its title.
export { wholeText } from "./hiddenTitle";

export const markdownStyle = HighlightStyle.define([
  { tag: t.heading1, class: "cm-h1" },
  { tag: t.heading2, class: "cm-h2" },
  { tag: t.heading3, class: "cm-h3" },
  { tag: [t.heading4, t.heading5, t.heading6], class: "cm-h4" },
  { tag: t.strong, fontWeight: "600" },
  { tag: t.emphasis, fontStyle: "italic" },
  { tag: t.strikethrough, textDecoration: "line-through" },
  { tag: t.monospace, class: "cm-inline-code" },
  { tag: [t.link, t.url], class: "cm-md-link" },
  { tag: [t.processingInstruction, t.meta], class: "cm-md-mark" },
  { tag: t.quote, class: "cm-md-quote" },
]);

// --- Marks and links -----------------------------------------------------------------------------

const HIDDEN_MARKS = new Set(["HeaderMark", "EmphasisMark", "CodeMark", "StrikethroughMark", "LinkMark", "URL"]);

class LinkWidget extends WidgetType {
  constructor(readonly text: string, readonly target: string) {
    super();
  }
  eq(o: LinkWidget) {
    return o.text === this.text && o.target === this.target;
  }
  toDOM() {
    const a = document.createElement("a");
    a.className = "cm-wikilink";
    a.textContent = this.text;
    a.dataset.target = this.target;
    return a;
  }
  ignoreEvent() {
    return false;
  }
}

export function cursorLines(view: EditorView): Set<number> {
  const out = new Set<number>();
  if (!view.hasFocus) return out;
  for (const r of view.state.selection.ranges) {
    const a = view.state.doc.lineAt(r.from).number;
    const b = view.state.doc.lineAt(r.to).number;
    for (let n = a; n <= b; n++) out.add(n);
  }
  return out;
}

function marks(view: EditorView): DecorationSet {
  const { state } = view;
  const active = cursorLines(view);
  const ranges: Range<Decoration>[] = [];
  const onActive = (pos: number) => active.has(state.doc.lineAt(pos).number);
  // Tables are drawn by their own extension and keep their marks while shown as source.
  const tables: [number, number][] = [];
  for (const { from, to } of view.visibleRanges) {
    syntaxTree(state).iterate({
      from,
      to,
      enter: (node) => {
        if (node.name === "Table") {
          tables.push([node.from, node.to]);
          return false;
        }
        if (!HIDDEN_MARKS.has(node.name) || onActive(node.from)) return;
        // A link's address goes with its brackets; the heading mark takes its space along.
        if (node.name === "URL" && node.node.parent?.name !== "Link") return;
        let end = node.to;
        if (node.name === "HeaderMark" && state.doc.sliceString(end, end + 1) === " ") end++;
        if (end > node.from) ranges.push(Decoration.replace({}).range(node.from, end));
      },
    });
    const text = state.doc.sliceString(from, to);
    for (const link of wikilinksIn(text, from)) {
      if (link.embed || tables.some(([a, b]) => link.from >= a && link.from < b)) continue;
      const shown = wikilinkDisplay(link.target, link.heading, link.alias) ?? link.target;
      if (onActive(link.from)) ranges.push(Decoration.mark({ class: "cm-wikilink-source" }).range(link.from, link.to));
      else ranges.push(Decoration.replace({ widget: new LinkWidget(shown, link.heading ? `${link.target}#${link.heading}` : link.target) }).range(link.from, link.to));
    }
  }
  ranges.sort((a, b) => a.from - b.from || a.value.startSide - b.value.startSide);
  const builder = new RangeSetBuilder<Decoration>();
  let last = -1;
  for (const r of ranges) {
    if (r.from < last) continue;
    builder.add(r.from, r.to, r.value);
    last = r.to;
  }
  return builder.finish();
}

const markHiding = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = marks(view);
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.selectionSet || u.viewportChanged || u.focusChanged || syntaxTree(u.startState) !== syntaxTree(u.state)) this.decorations = marks(u.view);
    }
  },
  { decorations: (v) => v.decorations },
);

// The live-preview group; `onLink` receives a clicked wiki link's target ("note#heading").
export function livePreview(onLink: (target: string, beside: boolean) => void): Extension {
  return [
    hiddenStart,
    markHiding,
    EditorView.domEventHandlers({
      mousedown(e) {
        const a = (e.target as HTMLElement).closest<HTMLElement>(".cm-wikilink");
        if (!a || e.button !== 0) return false;
        e.preventDefault();
        onLink(a.dataset.target!, e.ctrlKey || e.metaKey);
        return true;
      },
    }),
  ];
}

export const previewHighlighting = syntaxHighlighting(markdownStyle);
