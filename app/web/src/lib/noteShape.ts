// What of a note's text the cortex's lists and graph hold: its front matter (id, title, status,
// dates, tags, aliases), its headings (the title among them), its links and its tags. A save that
// leaves this the same changes only the note's text, so the tree, the graph and the dated notes
// read before it still hold. Erring on the side of a change costs only a read. Pure.
import { frontMatterEnd } from "./markdown";
import { inlineTags, withoutCode } from "./tags";

const HEADINGS = /^ {0,3}#{1,6}(?:[ \t].*)?$/gm;
// Wiki links and embeds, Markdown links' and images' destinations, autolinks.
const LINKS = /!?\[\[[^\]\n]*\]\]|\]\([^)\n]*\)|<[A-Za-z][\w+.-]*:[^>\s]*>/g;

export function noteShape(text: string): string {
  const end = frontMatterEnd(text.slice(0, 65_536));
  const body = withoutCode(text.slice(end));
  return [text.slice(0, end), ...(body.match(HEADINGS) ?? []), "", ...(body.match(LINKS) ?? []), "", ...inlineTags(text.slice(end))].join("\u0000");
}
