// Fenced code in the live preview: its lines drawn as one box in the monospaced font, the code
// coloured by its language, the fences hidden and the language named at the right while no
// selection is in the block, and the key that leaves it named while one is.
import { HighlightStyle, syntaxHighlighting, syntaxTree } from "@codemirror/language";
import type { Extension, Range, Text } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { tags as t } from "@lezer/highlight";
import { mac } from "../state/commands";
import { cursorLines } from "./livePreview";
import { previewDecorations } from "./previewPlugin";

// The hint at the end of a block shown as source: tables, code and display formulas.
export class LeaveHint extends WidgetType {
  eq() {
    return true;
  }
  toDOM() {
    const el = document.createElement("span");
    el.className = "cm-lp-leave-hint";
    el.textContent = mac ? "⌘↩ to leave" : "Ctrl+Enter to leave";
    return el;
  }
}

class CodeLabel extends WidgetType {
  constructor(readonly language: string) {
    super();
  }
  eq(o: CodeLabel) {
    return o.language === this.language;
  }
  toDOM() {
    const el = document.createElement("span");
    el.className = "cm-lp-code-label";
    el.textContent = this.language;
    return el;
  }
}

// The code look on a block's lines: every line boxed, the text of the non-empty ones marked.
export function codeLines(doc: Text, first: number, last: number, out: Range<Decoration>[], skipText: Set<number> = new Set()): void {
  for (let n = first; n <= last; n++) {
    const line = doc.line(n);
    const cls = `cm-lp-code${n === first ? " cm-lp-code-first" : ""}${n === last ? " cm-lp-code-last" : ""}`;
    out.push(Decoration.line({ class: cls }).range(line.from));
    if (line.length && !skipText.has(n)) out.push(Decoration.mark({ class: "cm-lp-code-text" }).range(line.from, line.to));
  }
}

const FENCE_LINE = /^\s*(```|~~~)/;

function codeDecorations(view: EditorView): DecorationSet {
  const { state } = view;
  const { doc } = state;
  const revealedLines = cursorLines(view);
  const out: Range<Decoration>[] = [];
  const seen = new Set<number>();
  for (const { from, to } of view.visibleRanges) {
    syntaxTree(state).iterate({
      from,
      to,
      enter: (node) => {
        if (node.name !== "FencedCode") return;
        if (seen.has(node.from)) return false;
        seen.add(node.from);
        const first = doc.lineAt(node.from);
        const last = doc.lineAt(node.to);
        let revealed = false;
        for (const n of revealedLines) if (n >= first.number && n <= last.number) revealed = true;
        const hidden = new Set<number>();
        if (revealed) {
          if (last.number > first.number) out.push(Decoration.widget({ widget: new LeaveHint(), side: 1 }).range(last.to));
        } else {
          // After the containers (quote marks, list marks) and the fence.
          const language = /(?:`{3,}|~{3,})\s*([^\s`]+)/.exec(first.text)?.[1];
          if (language) out.push(Decoration.widget({ widget: new CodeLabel(language), side: 1 }).range(first.to));
          // The fence lines' text from the fence on: the containers' marks stay theirs.
          const fenceFrom = (text: string) => Math.max(0, text.search(/`{3}|~{3}/));
          hidden.add(first.number);
          if (last.number > first.number && FENCE_LINE.test(last.text)) hidden.add(last.number);
          for (const n of hidden) {
            const line = doc.line(n);
            if (line.length) out.push(Decoration.replace({}).range(line.from + fenceFrom(line.text), line.to));
          }
        }
        codeLines(doc, first.number, last.number, out, hidden);
        return false;
      },
    });
  }
  return Decoration.set(out, true);
}

const codePlugin = previewDecorations(codeDecorations);

// Colours for the code of the languages the editor knows, from the theme's palette.
const codeStyle = HighlightStyle.define([
  { tag: [t.keyword, t.controlKeyword, t.moduleKeyword, t.operatorKeyword, t.definitionKeyword], color: "var(--c-violet, #c38cf0)" },
  { tag: [t.string, t.special(t.string), t.regexp, t.character], color: "var(--c-green, #8fd18a)" },
  { tag: [t.number, t.bool, t.null, t.atom], color: "var(--c-amber, #e0b46a)" },
  { tag: [t.comment, t.lineComment, t.blockComment, t.docComment], color: "var(--text-faint)", fontStyle: "italic" },
  { tag: [t.function(t.variableName), t.function(t.propertyName), t.definition(t.function(t.variableName))], color: "var(--c-blue, #7aa7ff)" },
  { tag: [t.typeName, t.className, t.namespace, t.tagName], color: "var(--c-teal, #7fcfb4)" },
  { tag: [t.attributeName, t.propertyName], color: "var(--c-cyan, #6cc8e0)" },
]);

export const codeBlocks: Extension = [codePlugin, syntaxHighlighting(codeStyle)];
