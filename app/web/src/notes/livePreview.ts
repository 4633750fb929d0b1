// The live preview of the note editor: headings drawn at their sizes, Markdown marks hidden on
// every line the cursor is not on, wiki links, Markdown links and autolinks drawn as links that
// open (dim and struck through when they lead to a note that has ended), and the front
// matter and the title heading kept out of the text (the properties panel and the title field
// show them) and out of reach of ordinary edits.
import { syntaxTree, HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { RangeSetBuilder, StateEffect, type EditorState, type Extension, type Range } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import type { SyntaxNode } from "@lezer/common";
import { tags as t } from "@lezer/highlight";
import { wikilinksIn, wikilinkDisplay, type LinkTarget } from "../lib/links";
import { hiddenStart } from "./hiddenTitle";
import { previewChanged } from "./previewPlugin";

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
  constructor(readonly text: string, readonly target: string, readonly ended: boolean) {
    super();
  }
  eq(o: LinkWidget) {
    return o.text === this.text && o.target === this.target && o.ended === this.ended;
  }
  toDOM() {
    const a = document.createElement("a");
    a.className = `cm-lp-link cm-wikilink${this.ended ? " cm-lp-ended" : ""}`;
    a.textContent = this.text;
    a.dataset.target = this.target;
    return a;
  }
  ignoreEvent() {
    return false;
  }
}

// The link a drawn link element stands for: a wiki link carries its target ("note#heading"), any
// other link its address.
export function linkOfElement(el: HTMLElement): LinkTarget | undefined {
  if (el.dataset.href !== undefined) return { kind: "url", href: el.dataset.href };
  if (el.dataset.target === undefined) return undefined;
  const [target, heading] = el.dataset.target.split("#");
  return heading !== undefined ? { kind: "wiki", target, heading } : { kind: "wiki", target };
}

export const linkElementAt = (e: Event) => (e.target as HTMLElement | null)?.closest?.<HTMLElement>(".cm-lp-link") ?? null;

// Sent when the notes that links lead to may have changed (a new catalog), so that the links to
// ended notes are drawn anew.
export const linksChanged = StateEffect.define<null>();

export type LinkHooks = {
  open: (link: LinkTarget, beside: boolean) => void;
  // Whether the link leads to another note that has ended.
  ended: (link: LinkTarget) => boolean;
};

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

// The shown text of a Markdown link or an autolink and its address (without angle brackets); a
// link without an address or without both brackets has none and stays as typed.
function linkParts(node: SyntaxNode, state: EditorState): { from: number; to: number; href: string } | undefined {
  const url = node.getChild("URL");
  if (!url) return undefined;
  const href = state.doc.sliceString(url.from, url.to).replace(/^<(.*)>$/, "$1");
  if (node.name === "Autolink") return { from: url.from, to: url.to, href };
  const [open, close] = node.getChildren("LinkMark");
  if (!close || state.doc.sliceString(close.from, close.to) !== "]" || close.from <= open.to) return undefined;
  return { from: open.to, to: close.from, href };
}

const linkMark = (href: string, ended: boolean) =>
  Decoration.mark({ class: `cm-lp-link${ended ? " cm-lp-ended" : ""}`, attributes: { "data-href": href } });

function marks(view: EditorView, hooks: LinkHooks): { hidden: DecorationSet; links: DecorationSet } {
  const { state } = view;
  const active = cursorLines(view);
  const ranges: Range<Decoration>[] = [];
  // Link marks span hidden marks and so live in a set of their own.
  const links: Range<Decoration>[] = [];
  const onActive = (pos: number) => active.has(state.doc.lineAt(pos).number);
  // Tables are drawn by their own extension and keep their marks while shown as source; fenced
  // code draws its own fences. No wikilinks are read in tables or code.
  const plain: [number, number][] = [];
  for (const { from, to } of view.visibleRanges) {
    syntaxTree(state).iterate({
      from,
      to,
      enter: (node) => {
        if (node.name === "Table" || node.name === "FencedCode" || node.name === "CodeBlock" || node.name === "InlineCode") {
          plain.push([node.from, node.to]);
          if (node.name !== "InlineCode") return false;
        }
        if ((node.name === "Link" || node.name === "Autolink") && !onActive(node.from)) {
          const link = linkParts(node.node, state);
          if (link) links.push(linkMark(link.href, hooks.ended({ kind: "url", href: link.href })).range(link.from, link.to));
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
      if (link.embed || plain.some(([a, b]) => link.from >= a && link.from < b)) continue;
      const shown = wikilinkDisplay(link.target, link.heading, link.alias) ?? link.target;
      if (onActive(link.from)) ranges.push(Decoration.mark({ class: "cm-wikilink-source" }).range(link.from, link.to));
      else {
        const target = link.heading ? `${link.target}#${link.heading}` : link.target;
        const ended = hooks.ended(link.heading !== undefined ? { kind: "wiki", target: link.target, heading: link.heading } : { kind: "wiki", target: link.target });
        ranges.push(Decoration.replace({ widget: new LinkWidget(shown, target, ended) }).range(link.from, link.to));
      }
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
  return { hidden: builder.finish(), links: Decoration.set(links, true) };
}

function markHiding(hooks: LinkHooks): Extension {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      links: DecorationSet;
      constructor(view: EditorView) {
        ({ hidden: this.decorations, links: this.links } = marks(view, hooks));
      }
      update(u: ViewUpdate) {
        const relinked = u.transactions.some((tr) => tr.effects.some((e) => e.is(linksChanged)));
        if (relinked || previewChanged(u)) {
          ({ hidden: this.decorations, links: this.links } = marks(u.view, hooks));
        }
      }
    },
    { decorations: (v) => v.decorations, provide: (p) => EditorView.decorations.of((v) => v.plugin(p)?.links ?? Decoration.none) },
  );
}

// The live-preview group.
export function livePreview(hooks: LinkHooks): Extension {
  return [
    hiddenStart,
    markHiding(hooks),
    EditorView.domEventHandlers({
      mousedown(e) {
        // Shift reaches the link's text to select it.
        if (e.button !== 0 || e.shiftKey) return false;
        const a = linkElementAt(e);
        const link = a && linkOfElement(a);
        if (!link) return false;
        e.preventDefault();
        hooks.open(link, e.ctrlKey || e.metaKey);
        return true;
      },
    }),
  ];
}

export const previewHighlighting = syntaxHighlighting(markdownStyle);
