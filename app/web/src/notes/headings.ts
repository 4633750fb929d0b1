// The headings of the open note, from the Markdown parse tree (ATX headings 1-6 and setext
// headings 1-2, in the document and in quotes), from the body start on, without the hidden title
// line.
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import type { EditorState } from "@codemirror/state";
import type { SyntaxNode } from "@lezer/common";
import { bodyStart, hiddenTitle } from "./hiddenTitle";

export type Heading = { level: number; text: string; from: number };

const LEVEL = /^(?:ATXHeading|SetextHeading)(\d)$/;

export function noteHeadings(state: EditorState): Heading[] {
  const tree = ensureSyntaxTree(state, state.doc.length, 50) ?? syntaxTree(state);
  const start = bodyStart(state);
  const title = hiddenTitle(state);
  const out: Heading[] = [];
  const visit = (parent: SyntaxNode) => {
    for (let n = parent.firstChild; n; n = n.nextSibling) {
      if (n.name === "Blockquote") visit(n);
      const m = LEVEL.exec(n.name);
      if (!m || n.from < start || (title && n.from === title.from)) continue;
      const line = state.doc.lineAt(n.from);
      const text = n.name.startsWith("ATX")
        ? line.text.replace(/^[\s>]*#+/, "").replace(/(^|\s)#+\s*$/, "").trim()
        : line.text.replace(/^[\s>]*/, "").trim();
      if (text) out.push({ level: Number(m[1]), text, from: line.from });
    }
  };
  visit(tree.topNode);
  return out;
}
