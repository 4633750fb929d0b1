// The live preview of the note editor: headings drawn at their sizes, Markdown marks hidden on
// every line the cursor is not on, list marks drawn as bullets and check boxes, hashtags as
// pills, quotes with a bar and without their marks, images from other sites as chips of their
// alt text, wiki links, Markdown links and autolinks drawn as links that open (dim and struck
// through when they lead to a note that has ended), and the front matter and the title heading
// kept out of the text (the properties panel and the title field show them) and out of reach of
// ordinary edits.
import { syntaxTree, HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { RangeSetBuilder, StateEffect, StateField, Transaction, type EditorState, type Extension, type Range, type SelectionRange } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import type { SyntaxNode } from "@lezer/common";
import { tags as t } from "@lezer/highlight";
import { tagColour } from "../lib/filterQuery";
import { wikilinksIn, wikilinkDisplay, type LinkTarget } from "../lib/links";
import { calloutHead } from "../lib/richBlocks";
import { INLINE_TAG } from "../lib/tags";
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

// A task's mark and box drawn as one check box; a click flips it (see livePreview).
class TaskBox extends WidgetType {
  constructor(readonly done: boolean) {
    super();
  }
  eq(o: TaskBox) {
    return o.done === this.done;
  }
  toDOM() {
    const box = document.createElement("span");
    box.className = `cm-lp-task${this.done ? " done" : ""}`;
    box.setAttribute("role", "checkbox");
    box.setAttribute("aria-checked", String(this.done));
    return box;
  }
  ignoreEvent() {
    return false;
  }
}

// A bullet whose shape follows the list's depth: a dot, a ring, a dash.
class Bullet extends WidgetType {
  constructor(readonly depth: number) {
    super();
  }
  eq(o: Bullet) {
    return o.depth === this.depth;
  }
  toDOM() {
    const b = document.createElement("span");
    b.className = `cm-lp-bullet depth-${this.depth}`;
    return b;
  }
}

// An image from another site (a README's badge): not loaded, so its alt text stands in as a chip,
// inside the link it may belong to.
class RemoteImage extends WidgetType {
  constructor(readonly alt: string, readonly src: string, readonly href: string | undefined) {
    super();
  }
  eq(o: RemoteImage) {
    return o.alt === this.alt && o.src === this.src && o.href === this.href;
  }
  toDOM() {
    const chip = document.createElement("span");
    chip.className = "cm-lp-image-chip";
    chip.textContent = this.alt || "image";
    chip.title = this.src;
    // A linked badge opens its link, as the link around it would.
    if (this.href !== undefined) {
      chip.classList.add("cm-lp-link");
      chip.dataset.href = this.href;
    }
    return chip;
  }
  ignoreEvent() {
    return false;
  }
}

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;

// The nesting depth of a list item's list: how many lists enclose that list.
function listDepth(list: SyntaxNode): number {
  let depth = 0;
  for (let p = list.parent; p; p = p.parent) if (p.name === "BulletList" || p.name === "OrderedList") depth++;
  return depth;
}

// Where a "#" cannot begin a tag: code, HTML, comments, link addresses.
const NO_TAGS = new Set(["InlineCode", "FencedCode", "CodeBlock", "CodeText", "HTMLBlock", "HTMLTag", "CommentBlock", "Comment", "URL", "Autolink"]);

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

// Whether the person has worked in this text yet: any step of theirs (a click, a move, typing,
// "Edit" on an embed) carries a user event. A note opens with the cursor at the start of its
// text, but its first block stays drawn until then.
const worked = StateField.define<boolean>({
  create: () => false,
  update: (was, tr) => was || tr.annotation(Transaction.userEvent) !== undefined,
});

// The selection ranges the person works at: none before their first step in the text, so that
// the place a note opens at draws its blocks like every other. Tables, math and diagrams show
// their source for these whether or not the editor has focus; the other constructs through
// `cursorLines`.
export function workingRanges(state: EditorState): readonly SelectionRange[] {
  return state.field(worked, false) === false ? [] : state.selection.ranges;
}

export function cursorLines(view: EditorView): Set<number> {
  const out = new Set<number>();
  if (!view.hasFocus) return out;
  for (const r of workingRanges(view.state)) {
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

const quoteLine = Decoration.line({ class: "cm-lp-quote" });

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
  const untagged: [number, number][] = [];
  const callouts: [number, number][] = [];
  const quoteLines = new Set<number>();
  for (const { from, to } of view.visibleRanges) {
    syntaxTree(state).iterate({
      from,
      to,
      enter: (node) => {
        if (NO_TAGS.has(node.name)) untagged.push([node.from, node.to]);
        if (node.name === "Table" || node.name === "FencedCode" || node.name === "CodeBlock" || node.name === "InlineCode") {
          plain.push([node.from, node.to]);
          if (node.name !== "InlineCode") return false;
        }
        // Callouts draw their own lines (a top-level quote whose first line is a callout's head).
        if (node.name === "Blockquote" && node.node.parent?.name === "Document" && calloutHead(state.doc.lineAt(node.from).text)) {
          callouts.push([node.from, node.to]);
        }
        if (node.name === "QuoteMark" && !onActive(node.from) && !callouts.some(([a, b]) => node.from >= a && node.from < b)) {
          const line = state.doc.lineAt(node.from);
          if (!quoteLines.has(line.from)) links.push(quoteLine.range(line.from));
          quoteLines.add(line.from);
          ranges.push(Decoration.replace({}).range(node.from, node.to + (state.doc.sliceString(node.to, node.to + 1) === " " ? 1 : 0)));
          return;
        }
        if (node.name === "ListMark" && !onActive(node.from)) {
          const list = node.node.parent?.parent;
          const task = node.node.nextSibling?.name === "Task" ? node.node.nextSibling : null;
          const marker = task?.firstChild?.name === "TaskMarker" ? task.firstChild : null;
          if (marker) {
            const done = /x/i.test(state.doc.sliceString(marker.from, marker.to));
            ranges.push(Decoration.replace({ widget: new TaskBox(done) }).range(node.from, marker.to));
            const text = Math.min(marker.to + 1, task!.to);
            if (done && text < task!.to) links.push(Decoration.mark({ class: "cm-lp-task-done" }).range(text, task!.to));
          } else if (list?.name === "BulletList") {
            ranges.push(Decoration.replace({ widget: new Bullet(listDepth(list) % 3) }).range(node.from, node.to));
          } else if (list?.name === "OrderedList") {
            links.push(Decoration.mark({ class: "cm-lp-list-number" }).range(node.from, node.to));
          }
          return;
        }
        if (node.name === "Image" && !onActive(node.from)) {
          const url = node.node.getChild("URL");
          const [open, close] = node.node.getChildren("LinkMark");
          const src = url ? state.doc.sliceString(url.from, url.to).replace(/^<(.*)>$/, "$1") : "";
          if (url && open && close && SCHEME.test(src)) {
            const around = node.node.parent?.name === "Link" ? linkParts(node.node.parent, state) : undefined;
            ranges.push(Decoration.replace({ widget: new RemoteImage(state.doc.sliceString(open.to, close.from), src, around?.href) }).range(node.from, node.to));
            return false;
          }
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
    for (const m of text.matchAll(INLINE_TAG)) {
      const at = from + m.index + m[0].length - m[1].length - 1;
      if (untagged.some(([a, b]) => at >= a && at < b)) continue;
      links.push(Decoration.mark({ class: "cm-hashtag", attributes: { style: `--tag-color: var(--c-${tagColour(m[1])})` } }).range(at, at + m[1].length + 1));
    }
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

// Flips the task box of the line at `pos`: "[ ]" becomes "[x]", anything else "[ ]".
function toggleTask(view: EditorView, pos: number): void {
  const line = view.state.doc.lineAt(pos);
  const m = /^\s*(?:[-*+]|\d+[.)])\s+\[(.)\]/.exec(line.text);
  if (!m) return;
  const at = line.from + m[0].length - 2;
  view.dispatch({ changes: { from: at, to: at + 1, insert: m[1] === " " ? "x" : " " }, userEvent: "input.toggle" });
}

// The live-preview group. `keepStart` leaves the front matter and a title heading in view (an
// editor that holds no note's title, such as the quick note's).
export function livePreview(hooks: LinkHooks, { keepStart = false } = {}): Extension {
  return [
    worked,
    keepStart ? [] : hiddenStart,
    markHiding(hooks),
    EditorView.domEventHandlers({
      mousedown(e, view) {
        // Shift reaches the link's text to select it.
        if (e.button !== 0 || e.shiftKey) return false;
        const box = (e.target as HTMLElement | null)?.closest?.(".cm-lp-task");
        if (box) {
          e.preventDefault();
          if (!view.state.readOnly && view.state.facet(EditorView.editable)) toggleTask(view, view.posAtDOM(box));
          return true;
        }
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
