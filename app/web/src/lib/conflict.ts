// The conflict copy of a note: where it goes and what it holds. Pure.
import { lastName, parentDir } from "./explorer";

function stamp(now: Date): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${p(now.getMonth() + 1)}-${p(now.getDate())} ${p(now.getHours())}${p(now.getMinutes())}`;
}

// The path of the conflict copy of a note: "<name> (conflict <date> <time>).md" in its folder,
// numbered when that name is taken.
export function conflictPath(path: string, now: Date, taken: (p: string) => boolean): string {
  const dir = parentDir(path);
  const base = `${lastName(path)} (conflict ${stamp(now)})`;
  for (let n = 1; ; n++) {
    const name = n === 1 ? `${base}.md` : `${base} ${n}.md`;
    const p = dir ? `${dir}/${name}` : name;
    if (!taken(p)) return p;
  }
}

// The copy drops the note's id so the index keeps one note per id.
export function conflictText(text: string): string {
  const m = /^---\r?\n([\s\S]*?\r?\n)?---(\r?\n|$)/.exec(text);
  if (!m) return text;
  const block = m[0].replace(/^id:[^\n]*\n/m, "");
  return block + text.slice(m[0].length);
}
