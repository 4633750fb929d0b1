// The text of images and embeds in the live preview: an image of a local file and a "![[…]]"
// embed are hidden outside the lines being worked on, and a line that holds nothing else
// collapses, so the picture or the box below it seems to stand in its place.
import { syntaxTree } from "@codemirror/language";
import { Prec, RangeSetBuilder, type EditorState } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import { EMBED, hasScheme } from "../lib/links";
import { frontMatterEnd } from "../lib/markdown";
import { cursorLines } from "./livePreview";
import { inCode } from "./richPreview";
import { previewDecorations } from "./previewPlugin";

// The ranges of a line's local images and embeds.
function hiddenIn(state: EditorState, from: number, text: string): [number, number][] {
  const out: [number, number][] = [];
  if (!text.includes("![")) return out;
  syntaxTree(state).iterate({
    from,
    to: from + text.length,
    enter: (n) => {
      if (n.name !== "Image") return;
      const url = n.node.getChild("URL");
      if (url && !hasScheme(state.sliceDoc(url.from, url.to).replace(/^</, ""))) out.push([n.from, n.to]);
      return false;
    },
  });
  for (const m of text.matchAll(EMBED)) {
    const at = from + m.index;
    if (!inCode(state, at)) out.push([at, at + m[0].length]);
  }
  return out.sort((a, b) => a[0] - b[0]);
}

function decorations(view: EditorView): DecorationSet {
  const { state } = view;
  const revealed = cursorLines(view);
  const start = frontMatterEnd(state.doc.sliceString(0, 65_536));
  const builder = new RangeSetBuilder<Decoration>();
  let lastLine = 0;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = Math.max(from, start); pos <= to; ) {
      const line = state.doc.lineAt(pos);
      pos = line.to + 1;
      if (line.number <= lastLine || revealed.has(line.number)) continue;
      lastLine = line.number;
      const hidden = hiddenIn(state, line.from, line.text);
      if (!hidden.length) continue;
      let rest = "";
      let at = line.from;
      for (const [a, b] of hidden) {
        if (a < at) continue;
        rest += state.sliceDoc(at, a);
        at = b;
      }
      rest += state.sliceDoc(at, line.to);
      if (!rest.trim()) builder.add(line.from, line.from, Decoration.line({ class: "cm-lp-image-line" }));
      at = line.from;
      for (const [a, b] of hidden) {
        if (a < at) continue;
        builder.add(a, b, Decoration.replace({}));
        at = b;
      }
    }
  }
  return builder.finish();
}

export const embedText = Prec.high(previewDecorations(decorations));
