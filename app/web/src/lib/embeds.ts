// Note embeds ("![[note#heading]]"): where they stand in a text, what a box shows of the embedded
// note, and the nested embeds inside it, expanded as quotes two levels deep. Pure (reading a
// nested note is the caller's).
import { EMBED, isFileLike } from "./links";
import { headingSection, stripFrontMatter } from "./markdown";

export type Embed = { target: string; heading?: string };

// Embeds of files, and "![[]]" with neither target nor heading, are not note embeds.
export function isNoteEmbed(e: Embed): boolean {
  return !isFileLike(e.target) && (e.target.trim() !== "" || (e.heading ?? "").trim() !== "");
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

function embedsOfLine(line: string): Embed[] {
  if (!line.includes("![[")) return [];
  const out: Embed[] = [];
  for (const m of line.matchAll(EMBED)) {
    const e: Embed = { target: m[1].trim(), ...(m[2] !== undefined && m[2].trim() ? { heading: m[2].trim() } : {}) };
    if (isNoteEmbed(e)) out.push(e);
  }
  return out;
}

// The note embeds of every line outside fenced code (a line starting with a fence toggles it),
// by line index.
export function noteEmbeds(lines: string[]): { line: number; embeds: Embed[] }[] {
  const out: { line: number; embeds: Embed[] }[] = [];
  let fenced = false;
  lines.forEach((line, i) => {
    if (FENCE.test(line)) fenced = !fenced;
    else if (!fenced) {
      const embeds = embedsOfLine(line);
      if (embeds.length) out.push({ line: i, embeds });
    }
  });
  return out;
}

// What a box shows of a note: its text without front matter, cut to the heading's section when
// there is one.
export function embedSection(text: string, heading?: string): { text: string; headingMissing: boolean } {
  const body = stripFrontMatter(text);
  if (!heading) return { text: body, headingMissing: false };
  const section = headingSection(body, heading);
  return section === undefined ? { text: body, headingMissing: true } : { text: section, headingMissing: false };
}

export const missingHeadingLine = (heading: string) => `No heading “${heading}” in this note; here is all of it.`;

export type Found = { path: string; text: string };

// A nested embed's target (an empty one means the note that embeds it) read to its note, or none.
export type ReadEmbed = (target: string, from: string) => Promise<Found | undefined>;

const quote = (text: string) =>
  text
    .split("\n")
    .map((l) => (l.trim() === "" ? ">" : `> ${l}`))
    .join("\n");

const plainLink = (e: Embed) => `[[${e.target}${e.heading ? `#${e.heading}` : ""}]]`;

// Replaces the note embeds of `text` (shown at nesting `depth`, the box being 1) by the embedded
// notes' content as quotes while the depth is below 3, else by a plain link; a note that is not
// found also gives the plain link. `paths` collects every note whose text is shown.
export async function nestEmbeds(text: string, from: string, read: ReadEmbed, depth: number, paths: string[]): Promise<string> {
  const lines = text.split("\n");
  let fenced = false;
  for (let i = 0; i < lines.length; i++) {
    if (FENCE.test(lines[i])) {
      fenced = !fenced;
      continue;
    }
    if (fenced || !lines[i].includes("![[")) continue;
    const found = [...lines[i].matchAll(EMBED)];
    let line = lines[i];
    for (const m of found.reverse()) {
      const e: Embed = { target: m[1].trim(), ...(m[2] !== undefined && m[2].trim() ? { heading: m[2].trim() } : {}) };
      if (!isNoteEmbed(e)) continue;
      const note = depth < 3 ? await read(e.target, from) : undefined;
      let shown = plainLink(e);
      if (note) {
        if (!paths.includes(note.path)) paths.push(note.path);
        const inner = await nestEmbeds(embedSection(note.text, e.heading).text, note.path, read, depth + 1, paths);
        shown = `\n${quote(inner.trim())}\n`;
      }
      line = line.slice(0, m.index) + shown + line.slice(m.index + m[0].length);
    }
    lines[i] = line;
  }
  return lines.join("\n");
}
