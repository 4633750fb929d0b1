// Files in notes: the name a pasted file is sent under, the Markdown link written for a stored
// file (relative to the note), the images a line shows and the files a note links to. Pure.
import { isFileLike, markdownPath, wikiFilePath } from "./links";

const pad = (n: number) => String(n).padStart(2, "0");

// A pasted picture is called "image.<ext>" by the clipboard; it is sent under a dated name.
export function sentName(name: string, type: string, now: Date): string {
  if (name !== "" && !/^image\.\w+$/i.test(name)) return name;
  const ext = type.includes("/") ? type.slice(type.indexOf("/") + 1).replace(/\+.*$/, "").replace(/^jpeg$/, "jpg") : "png";
  const stamp = `${now.getUTCFullYear()}${pad(now.getUTCMonth() + 1)}${pad(now.getUTCDate())}-${pad(now.getUTCHours())}${pad(now.getUTCMinutes())}${pad(now.getUTCSeconds())}`;
  return `pasted-${stamp}.${ext || "png"}`;
}

// The path of `stored` as seen from the note's folder.
export function relativePath(notePath: string, stored: string): string {
  const from = notePath.split("/").slice(0, -1);
  const to = stored.split("/");
  let shared = 0;
  while (shared < from.length && shared < to.length - 1 && from[shared] === to[shared]) shared++;
  const parts = [...from.slice(shared).map(() => ".."), ...to.slice(shared)];
  const path = parts.join("/");
  return /[\s()<>]/.test(path) ? `<${path}>` : path;
}

export function linkForStored(notePath: string, stored: string, image: boolean): string {
  const name = stored.slice(stored.lastIndexOf("/") + 1);
  const path = relativePath(notePath, stored);
  if (image) return `![${name.replace(/\.[^.]*$/, "")}](${path})`;
  return `[${name}](${path})`;
}

const MD_IMAGE = /!\[[^\]]*\]\(\s*(<[^>]*>|[^)\s]+)[^)]*\)/g;
const WIKI_IMAGE = /!\[\[([^\]|#\n]+)[^\]]*\]\]/g;

// The resolved paths of the images of one line, each once.
export function imagesInLine(line: string, notePath: string, isImage: (path: string) => boolean): string[] {
  if (!line.includes("![")) return [];
  const out: string[] = [];
  for (const m of line.matchAll(MD_IMAGE)) {
    const p = markdownPath(notePath, m[1]);
    if (p && isImage(p) && !out.includes(p)) out.push(p);
  }
  for (const m of line.matchAll(WIKI_IMAGE)) {
    const p = wikiFilePath(m[1]);
    if (p && isImage(p) && !out.includes(p)) out.push(p);
  }
  return out;
}

// The files a note links to: Markdown link and image targets first, then wikilink targets, each
// resolved from the note; only file-like names, once each, outside code.
export function filesInText(text: string, notePath: string): string[] {
  const prose = text
    .replace(/^(```|~~~)[^\n]*\n[\s\S]*?^(```|~~~)[^\n]*$/gm, "")
    .replace(/`[^`\n]*`/g, "");
  const out: string[] = [];
  const add = (p: string | undefined) => {
    if (p && isFileLike(p) && !out.includes(p)) out.push(p);
  };
  for (const m of prose.matchAll(/!?\[[^\]\n]*\]\(\s*(<[^>]*>|[^)\s]+)[^)]*\)/g)) add(markdownPath(notePath, m[1]));
  for (const m of prose.matchAll(/!?\[\[([^[\]|#\n]+)[^\]]*\]\]/g)) add(isFileLike(m[1]) ? wikiFilePath(m[1]) : undefined);
  return out;
}

// The badge of a file that is not shown: its extension in upper case, at most four characters.
export function fileBadge(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toUpperCase().slice(0, 4) : "";
}
