// Where a note's front matter, body and title heading lie in its text, the change that writes the
// title heading, and how an ordinary edit that reaches into the hidden start of a note is moved
// to where the body begins. Pure: works on the editor's document model, read only.
import type { Text } from "@codemirror/state";
import { FRONT_MATTER_WINDOW, readFrontMatter, type TextChange } from "./frontMatter";

export type TitleLine = { from: number; to: number; text: string };

const TITLE = /^#(?:[ \t]+(.*))?$/;
const blank = (s: string) => s.trim() === "";

// The end of the front matter block, read from the document's first 64 KiB; 0 without a block.
export function frontMatterEndOf(doc: Text): number {
  if (doc.sliceString(0, 3) !== "---") return 0;
  return readFrontMatter(doc.sliceString(0, FRONT_MATTER_WINDOW))?.end ?? 0;
}

// The body starts after the front matter and one blank line that follows it (not the last line).
export function bodyStartOf(doc: Text, fmEnd: number): number {
  if (fmEnd <= 0 || fmEnd >= doc.length) return Math.min(Math.max(fmEnd, 0), doc.length);
  const line = doc.lineAt(fmEnd);
  if (line.from === fmEnd && blank(line.text) && line.number < doc.lines) return line.to + 1;
  return fmEnd;
}

// The level-1 heading that starts the body, if it does.
export function titleLineAt(doc: Text, bodyStart: number): TitleLine | undefined {
  const line = doc.lineAt(bodyStart);
  if (line.from !== bodyStart) return undefined;
  const m = TITLE.exec(line.text);
  return m ? { from: line.from, to: line.to, text: (m[1] ?? "").trim() } : undefined;
}

// After the title line, and after one blank line that follows it (not the last line).
export function titleEndOf(doc: Text, title: TitleLine | undefined, bodyStart: number): number {
  if (!title) return bodyStart;
  const line = doc.lineAt(title.from);
  if (line.number >= doc.lines) return line.to;
  const next = doc.line(line.number + 1);
  if (blank(next.text) && next.number < doc.lines) return next.to + 1;
  return next.from;
}

// The range kept out of view: up to the title end, less its final line break.
export function hiddenRange(doc: Text, titleEnd: number): { from: number; to: number } | undefined {
  if (titleEnd <= 0) return undefined;
  const to = doc.sliceString(titleEnd - 1, titleEnd) === "\n" ? titleEnd - 1 : titleEnd;
  return { from: 0, to };
}

// The text the title field's typing becomes: line breaks and the white space around them as one
// space, trimmed.
export function titleFromField(text: string): string {
  return text.replace(/\s*[\r\n]+\s*/g, " ").trim();
}

// Writes the title heading: over the hidden title line, or as a new first body line (with a blank
// line after it when the rest of the body has text).
export function titleChange(doc: Text, bodyStart: number, hidden: TitleLine | undefined, title: string): TextChange {
  const heading = `# ${title}`;
  if (hidden) return { from: hidden.from, to: hidden.to, insert: heading };
  const rest = doc.sliceString(bodyStart);
  // A block closed on the document's last line, without a line break: the heading gets its own line.
  const lead = bodyStart > 0 && doc.sliceString(bodyStart - 1, bodyStart) !== "\n" ? "\n" : "";
  return { from: bodyStart, to: bodyStart, insert: `${lead}${heading}\n${blank(rest) ? "" : "\n"}` };
}

// Ordinary changes (positions in the old document) kept out of the hidden start: those that
// begin before the title end begin there instead, as one change that deletes up to the furthest
// of their ends (and the changes that begin where it ends); at the very end of a document that does not end in a line break the text starts
// a line of its own. Changes inside the range the clamped one now deletes are dropped.
export function clampChanges(changes: TextChange[], titleEnd: number, doc: Text): TextChange[] {
  const before = changes.filter((c) => c.from < titleEnd);
  if (!before.length) return changes;
  const to = Math.max(titleEnd, ...before.map((c) => c.to));
  let insert = before.map((c) => c.insert).join("");
  if (insert && titleEnd === doc.length && titleEnd > 0 && doc.sliceString(titleEnd - 1, titleEnd) !== "\n") insert = "\n" + insert;
  const clamped = { from: titleEnd, to, insert };
  const after = changes.filter((c) => c.from >= to && c.from >= titleEnd);
  // A change that begins where the clamped one ends joins it, so no two touch.
  while (after.length && after[0].from === clamped.to) {
    const c = after.shift()!;
    clamped.insert += c.insert;
    clamped.to = c.to;
  }
  return [clamped, ...after].filter((c) => c.from !== c.to || c.insert !== "");
}
