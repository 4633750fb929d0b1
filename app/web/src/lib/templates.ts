// Templates: the candidates below the templates folder and the merge of an expanded template
// into a note at the cursor (its new front matter lines into the note's block, its body at the
// cursor). Pure.
import { readFrontMatter, type TextChange } from "./frontMatter";

type Entry = { path: string; name: string; is_dir: boolean; children: Entry[] };

export type TemplateCandidate = { path: string; title: string; aliases: string[] };

// Every file below the templates folder, at any depth; the walk enters only the folder that is
// the templates folder or lies on the way to it.
export function templateCandidates(tree: Entry[], folder: string): TemplateCandidate[] {
  const out: TemplateCandidate[] = [];
  const collect = (list: Entry[]) =>
    list.forEach((e) => (e.is_dir ? collect(e.children) : out.push({ path: e.path, title: e.name.replace(/\.md$/, ""), aliases: [] })));
  const find = (list: Entry[]) => {
    for (const e of list) {
      if (!e.is_dir) continue;
      if (e.path === folder) collect(e.children);
      else if (folder.startsWith(e.path + "/")) find(e.children);
    }
  };
  find(tree);
  return out;
}

const SKIPPED = new Set(["id", "created", "updated"]);

// The changes (positions in the note) and where the cursor ends.
export function mergeTemplate(note: string, cursor: number, template: string): { changes: TextChange[]; cursor: number } {
  const block = readFrontMatter(template);
  let body = template;
  if (block) body = template.slice(block.end).replace(/^\r?\n/, "");
  const changes: TextChange[] = [];
  let end = cursor;
  if (block && block.fields.length) {
    const mine = readFrontMatter(note);
    const have = new Set(mine?.fields.map((f) => f.key) ?? []);
    const lines = block.fields
      .filter((f) => !SKIPPED.has(f.key) && !have.has(f.key))
      .map((f) => template.slice(f.from, f.to).replace(/\r?\n$/, "") + "\n");
    if (lines.length) {
      let at: number;
      let insert: string;
      if (mine) {
        at = mine.closeFrom;
        insert = lines.join("");
      } else {
        at = 0;
        insert = `---\n${lines.join("")}---\n${note === "" || note.startsWith("\n") || note.startsWith("\r\n") ? "" : "\n"}`;
      }
      changes.push({ from: at, to: at, insert });
      if (at <= cursor) end += insert.length;
    }
  }
  changes.push({ from: cursor, to: cursor, insert: body });
  return { changes, cursor: end + body.length };
}
