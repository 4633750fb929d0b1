// Note embeds in the live preview: every "![[note#heading]]" outside fenced code gets a box after
// its line that shows the note (or its section), with nested embeds as quotes two levels deep. The
// box reloads when a change names a note it shows.
import { EditorSelection, StateField, type EditorState, type Range, type Text, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { api } from "../bridge/facade";
import { embedSection, missingHeadingLine, nestEmbeds, noteEmbeds, type Embed } from "../lib/embeds";
import { EMBED, findNoteByName, type CatalogNote } from "../lib/links";
import { previewText } from "../lib/markdown";
import { useShell } from "../state/shell";
import { MarkdownReply } from "../ui/MarkdownReply";
import { afterResize } from "../ui/afterResize";
import { lastCatalog, noteCatalog } from "./catalog";

export type EmbedHooks = { path: () => string; open: (path: string, heading?: string) => void };

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

// The embed's text inside "![[" and "]]" on the box's line, selected in the editor.
function selectSource(view: EditorView, box: HTMLElement, embed: Embed): void {
  const line = view.state.doc.lineAt(view.posAtDOM(box));
  for (const m of line.text.matchAll(EMBED)) {
    if (m[1].trim() !== embed.target || (m[2]?.trim() || undefined) !== embed.heading) continue;
    const from = line.from + m.index + 3;
    view.dispatch({ selection: EditorSelection.range(from, line.from + m.index + m[0].length - 2), scrollIntoView: true, userEvent: "select" });
    view.focus();
    return;
  }
}

function button(className: string, text: string): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.className = className;
  b.textContent = text;
  return b;
}

class EmbedBox extends WidgetType {
  constructor(readonly embed: Embed, readonly hooks: EmbedHooks) {
    super();
  }
  eq(o: EmbedBox) {
    return o.embed.target === this.embed.target && o.embed.heading === this.embed.heading;
  }
  get estimatedHeight() {
    return 120;
  }
  toDOM(view: EditorView) {
    const { target, heading } = this.embed;
    const box = document.createElement("div");
    box.className = "cm-embed loading";
    box.dataset.target = target;
    const head = document.createElement("div");
    head.className = "cm-embed-head";
    const name = document.createElement("span");
    name.className = "cm-embed-name";
    const edit = button("cm-embed-edit", "Edit");
    edit.setAttribute("aria-label", "Edit the embed");
    edit.dataset.tip = "Edit the embed";
    head.append(name, edit);
    const body = document.createElement("div");
    body.className = "cm-embed-body";
    const content = document.createElement("div");
    content.className = "cm-embed-content";
    const more = button("cm-embed-more", "Show all");
    more.hidden = true;
    body.append(content, more);
    box.append(head, body);

    // Presses on the box's controls leave the editor's selection where it is.
    for (const control of [head, more]) control.addEventListener("mousedown", (e) => e.preventDefault());
    edit.addEventListener("click", () => selectSource(view, box, this.embed));
    head.addEventListener("click", (e) => e.target === head && selectSource(view, box, this.embed));
    let expanded = false;
    more.addEventListener("click", () => {
      expanded = true;
      box.classList.remove("clipped");
      more.hidden = true;
      view.requestMeasure();
    });
    // Clipping changes the size of the content watched.
    const unclip = afterResize(content, () => {
      const tall = !expanded && content.scrollHeight > 600;
      box.classList.toggle("clipped", tall);
      more.hidden = !tall;
      view.requestMeasure();
    });

    const title = (label: string, open?: () => void) => {
      const shown = heading ? (label ? `${label} › ${heading}` : heading) : label;
      if (!open) {
        name.replaceChildren(document.createTextNode(shown));
        return;
      }
      const b = button("cm-embed-open", shown);
      b.dataset.tip = "Open the note";
      b.addEventListener("click", open);
      name.replaceChildren(b);
    };
    let root: Root | undefined;
    const show = (state: "loading" | "missing" | "error" | "ready", text?: string) => {
      box.className = `cm-embed ${state}`;
      if (state !== "ready") {
        root?.unmount();
        root = undefined;
        content.replaceChildren(document.createTextNode(text ?? ""));
      }
    };

    let shown: string[] = [];
    let loads = 0;
    const load = async () => {
      const run = ++loads;
      title(target);
      if (!shown.length) show("loading", "Loading…");
      let notes: CatalogNote[];
      try {
        notes = await noteCatalog();
      } catch {
        notes = lastCatalog();
      }
      const pathOf = (t: string, from: string) => (t.trim() === "" ? from : findNoteByName(notes, t)?.path);
      const path = pathOf(target, this.hooks.path());
      if (run !== loads) return;
      if (!path) {
        shown = [];
        show("missing", `No note called “${target}” yet.`);
        view.requestMeasure();
        return;
      }
      try {
        const text = (await api.readNote(path)).content;
        const section = embedSection(text, heading);
        const paths = [path];
        const nested = await nestEmbeds(
          section.text,
          path,
          async (t, from) => {
            const p = pathOf(t, from);
            if (!p) return undefined;
            try {
              return { path: p, text: (await api.readNote(p)).content };
            } catch {
              return undefined;
            }
          },
          1,
          paths,
        );
        if (run !== loads) return;
        shown = paths;
        title(path.slice(path.lastIndexOf("/") + 1).replace(/\.md$/i, ""), () => this.hooks.open(path, heading));
        show("ready");
        const shownText = (section.headingMissing && heading ? missingHeadingLine(heading) + "\n\n" : "") + previewText(nested);
        root ??= createRoot(content);
        root.render(createElement(MarkdownReply, { text: shownText }));
      } catch (e) {
        if (run !== loads) return;
        shown = [path];
        show("error", `Couldn't show the note: ${errorText(e)}`);
      }
      view.requestMeasure();
    };
    void load();

    // A change that names a note the box shows reloads it; a missing note may have arrived.
    const stop = useShell.subscribe((s, before) => {
      if (s.revision === before.revision) return;
      if (s.changedAll || !shown.length || s.changedPaths.some((p) => shown.includes(p))) void load();
    });
    (box as BoxElement).cleanup = () => {
      stop();
      unclip();
      const r = root;
      root = undefined;
      // React may still be rendering this root; it goes after the current task.
      if (r) setTimeout(() => r.unmount());
    };
    return box;
  }
  destroy(dom: HTMLElement) {
    (dom as BoxElement).cleanup?.();
  }
  ignoreEvent() {
    return true;
  }
}

type BoxElement = HTMLElement & { cleanup?: () => void };

function embedBoxes(state: EditorState, hooks: EmbedHooks): DecorationSet {
  const lines = state.doc.toString().split("\n");
  const out: Range<Decoration>[] = [];
  for (const { line, embeds } of noteEmbeds(lines)) {
    const end = state.doc.line(line + 1).to;
    for (const e of embeds) out.push(Decoration.widget({ widget: new EmbedBox(e, hooks), block: true, side: 1 }).range(end));
  }
  return Decoration.set(out, true);
}

// Boxes are rebuilt when a changed line holds an embed (before or after the change) or a fence
// was typed or deleted; otherwise they move with the text.
function touchesEmbeds(tr: Transaction): boolean {
  let touched = false;
  const around = (doc: Text, from: number, to: number) => doc.sliceString(doc.lineAt(from).from, doc.lineAt(to).to).includes("![[");
  tr.changes.iterChanges((fa, ta, fb, tb, inserted) => {
    const fence = (t: string) => t.includes("```") || t.includes("~~~");
    touched ||= around(tr.startState.doc, fa, ta) || around(tr.state.doc, fb, tb) || fence(inserted.toString()) || fence(tr.startState.doc.sliceString(fa, ta));
  });
  return touched;
}

export function noteEmbedBoxes(hooks: EmbedHooks) {
  return StateField.define<DecorationSet>({
    create: (state) => embedBoxes(state, hooks),
    update: (deco, tr) => (!tr.docChanged ? deco : touchesEmbeds(tr) ? embedBoxes(tr.state, hooks) : deco.map(tr.changes)),
    provide: (f) => EditorView.decorations.from(f),
  });
}
