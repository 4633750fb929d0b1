// The notes preferences of a cortex and the daily notes they describe: the record and its
// reading and saving rules, a day's daily path, the day a path stands for, the daily notes of a
// tree and stepping through them, and where a new daily note goes. Pure.
import { formatDate, parseDate } from "./dates";

export type NotesPrefs = {
  dailyFolder: string;
  dailyFormat: string;
  dailyTemplate: string;
  templatesFolder: string;
  dateFormat: string;
  timeFormat: string;
};

export const NOTES_DEFAULTS: NotesPrefs = {
  dailyFolder: "Daily",
  dailyFormat: "YYYY-MM-DD",
  dailyTemplate: "Templates/Daily.md",
  templatesFolder: "Templates",
  dateFormat: "YYYY-MM-DD",
  timeFormat: "HH:mm",
};

const KEYS = Object.keys(NOTES_DEFAULTS) as (keyof NotesPrefs)[];

// The stored value read over the defaults: only string values of known keys count.
export function readNotesPrefs(stored: unknown): NotesPrefs {
  const out = { ...NOTES_DEFAULTS };
  if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return out;
  for (const k of KEYS) {
    const v = (stored as Record<string, unknown>)[k];
    if (typeof v === "string") out[k] = v;
  }
  return out;
}

// The record after a save of some keys: values trimmed, folders and the template path without
// outer slashes; an empty daily folder or template stays empty, other keys fall back.
export function changedNotesPrefs(current: NotesPrefs, changes: Partial<NotesPrefs>): NotesPrefs {
  const out = { ...current };
  for (const k of KEYS) {
    const v = changes[k];
    if (v === undefined) continue;
    let t = v.trim();
    if (k === "dailyFolder" || k === "templatesFolder" || k === "dailyTemplate") t = t.replace(/^\/+|\/+$/g, "");
    out[k] = t === "" && k !== "dailyFolder" && k !== "dailyTemplate" ? NOTES_DEFAULTS[k] : t;
  }
  return out;
}

export function dailyPath(day: Date, prefs: NotesPrefs, locale?: string): string {
  const name = formatDate(day, prefs.dailyFormat, locale);
  return prefs.dailyFolder ? `${prefs.dailyFolder}/${name}.md` : `${name}.md`;
}

export function dailyDateOf(path: string, prefs: NotesPrefs, locale?: string): Date | undefined {
  const lead = prefs.dailyFolder ? `${prefs.dailyFolder}/` : "";
  if (!path.startsWith(lead) || !path.endsWith(".md")) return undefined;
  return parseDate(path.slice(lead.length, -3), prefs.dailyFormat, locale);
}

// Where the daily note of a day is created: its folder and its title.
export function dailyPlace(day: Date, prefs: NotesPrefs, locale?: string): { folder: string; title: string } {
  const name = formatDate(day, prefs.dailyFormat, locale);
  const cut = name.lastIndexOf("/");
  const sub = cut < 0 ? "" : name.slice(0, cut);
  const folder = [prefs.dailyFolder, sub].filter((p) => p !== "").join("/").replace(/\/+$/, "");
  return { folder, title: name.slice(cut + 1) };
}

type Entry = { path: string; is_dir: boolean; folder: string; children: Entry[] };

export function dailyNotes(tree: Entry[], prefs: NotesPrefs, locale?: string): { path: string; day: Date }[] {
  const out: { path: string; day: Date }[] = [];
  const walk = (list: Entry[]) => {
    for (const e of list) {
      if (e.is_dir) walk(e.children);
      else if (e.folder === "user") {
        const day = dailyDateOf(e.path, prefs, locale);
        if (day) out.push({ path: e.path, day });
      }
    }
  };
  walk(tree);
  return out.sort((a, b) => a.day.getTime() - b.day.getTime());
}

export function stepDaily(tree: Entry[], day: Date, step: number, prefs: NotesPrefs, locale?: string): string | undefined {
  const list = dailyNotes(tree, prefs, locale);
  const t = day.getTime();
  if (step < 0) return list.filter((d) => d.day.getTime() < t).pop()?.path;
  return list.find((d) => d.day.getTime() > t)?.path;
}

// The template path as read: none for an empty one, ".md" added when it lacks it.
export function templatePath(path: string): string | undefined {
  if (path === "") return undefined;
  return path.endsWith(".md") ? path : `${path}.md`;
}
