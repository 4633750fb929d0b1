// The quick note's text rules: a daily entry, a new daily note, a note split into front matter,
// title and body and composed back, a title suggested from the first words, the recent list's
// ages and search, and the window's modes. Pure.
import { applyNoteTemplate, formatDate } from "../lib/dates";
import { dailyPath, templatePath, type NotesPrefs } from "../lib/daily";
import { readFrontMatter } from "../lib/frontMatter";
import type { QuickItem } from "./bridge";

export type SplitNote = { frontmatter: string; title: string; body: string };

export type QuickMode = { kind: "note" } | { kind: "daily" } | { kind: "template"; path: string; name: string };

const dropBlankLines = (text: string) => text.replace(/^\s*\n/, "");

// The lines a daily note gets for a text: the first after "- " and the time, the rest indented
// under it; none when the first line is blank.
export function dailyEntry(text: string, time: string): string | undefined {
  const lines = text.trim().split(/\r?\n/);
  if (lines[0] === "") return undefined;
  return [`- ${time} ${lines[0]}`, ...lines.slice(1).map((l) => (l.trim() === "" ? "" : `  ${l}`))].join("\n");
}

// Today's daily note: its path and the text it starts with when it does not exist yet.
export function newDailyNote(date: Date, prefs: NotesPrefs, template: string | null): { path: string; newNote: string } {
  const formatted = formatDate(date, prefs.dailyFormat);
  const name = formatted.slice(formatted.lastIndexOf("/") + 1);
  const newNote = template === null ? `# ${name}\n\n` : applyNoteTemplate(template, name, date, prefs, false);
  return { path: dailyPath(date, prefs), newNote };
}

export function splitNote(text: string, fallback = ""): SplitNote {
  const end = readFrontMatter(text)?.end ?? 0;
  const rest = dropBlankLines(text.slice(end));
  const heading = /^#[ \t]+(.*)(\r?\n|$)/.exec(rest);
  if (!heading) return { frontmatter: text.slice(0, end), title: fallback, body: rest };
  return { frontmatter: text.slice(0, end), title: heading[1].trim(), body: dropBlankLines(rest.slice(heading[0].length)) };
}

export function composeNote({ frontmatter, title, body }: SplitNote): string {
  const head = frontmatter === "" ? "" : `${frontmatter.trimEnd()}\n\n`;
  return body.trim() === "" ? `${head}# ${title}\n` : `${head}# ${title}\n\n${body.trimEnd()}\n`;
}

// The first words of the first line with text, when they are enough to name a note.
export function suggestTitle(text: string): string {
  const line = text
    .split(/\r?\n/)
    .map((l) => l.replace(/^[#>*\-+\s]+/, "").replace(/[*_`]/g, "").trim())
    .find((l) => l !== "");
  if (line === undefined) return "";
  const words = line.split(/\s+/);
  if (words.length < 3 && line.length < 10) return "";
  return words.slice(0, 6).join(" ").replace(/[.,;:!?]+$/, "");
}

export function relativeAge(modified: number, now: number): string {
  const s = Math.max(0, now - modified) / 1000;
  if (s < 60) return "now";
  if (s < 3600) return `${Math.floor(s / 60)}m`;
  if (s < 86400) return `${Math.floor(s / 3600)}h`;
  return `${Math.floor(s / 86400)}d`;
}

// The recent list as shown: the entries whose path holds the search, at most 40.
export function recentShown(items: QuickItem[], search: string): QuickItem[] {
  const q = search.trim().toLowerCase();
  return items.filter((i) => i.path.toLowerCase().includes(q)).slice(0, 40);
}

// The recent notes without the templates.
export function withoutTemplates(items: QuickItem[], prefs: NotesPrefs | null): QuickItem[] {
  if (!prefs || prefs.templatesFolder === "") return items;
  const lead = `${prefs.templatesFolder}/`;
  return items.filter((i) => !i.path.startsWith(lead));
}

// Note, daily, then the templates by title, the daily note's own template left out.
export function modesOf(templates: QuickItem[], prefs: NotesPrefs): QuickMode[] {
  const daily = templatePath(prefs.dailyTemplate);
  const listed = templates
    .filter((t) => t.path !== daily)
    .sort((a, b) => a.title.localeCompare(b.title))
    .map((t): QuickMode => ({ kind: "template", path: t.path, name: t.title }));
  return [{ kind: "note" }, { kind: "daily" }, ...listed];
}

export const modeLabel = (mode: QuickMode): string => (mode.kind === "note" ? "New note" : mode.kind === "daily" ? "Daily note" : mode.name);

export const withoutMd = (path: string): string => path.replace(/\.md$/, "");
