// The explorer's rules on the tree: names and labels, paths, filtering by a search query, where
// a dragged entry may go, pins, the folders "Move to…" offers and the bookmarks kept per cortex.
// Pure.
import { filterMatches, typeOfFolder, type FilterExpr, type NoteType } from "./filterQuery";

export type Entry = { path: string; name: string; is_dir: boolean; folder: string; children: Entry[] };
export type NoteData = Map<string, { tags: string[]; status: string | null }>;

const LABELS: Record<string, string> = { memory: "Memory", decisions: "Decisions", facts: "Facts", assets: "Assets" };

export function displayName(e: { name: string; is_dir: boolean; folder: string }): string {
  return !e.is_dir && e.folder !== "assets" && e.name.endsWith(".md") ? e.name.slice(0, -3) : e.name;
}

// The label of a row: a top-level folder that is not the person's shows its kind's label.
export function entryLabel(e: Entry): string {
  if (e.is_dir && !e.path.includes("/") && e.folder !== "user") return LABELS[e.folder] ?? e.name;
  return displayName(e);
}

export function parentDir(path: string): string {
  const i = path.lastIndexOf("/");
  return i < 0 ? "" : path.slice(0, i);
}

export const lastName = (path: string) => path.slice(path.lastIndexOf("/") + 1).replace(/\.md$/, "");

export function absolutePath(root: string, path: string): string {
  const sep = root.includes("\\") ? "\\" : "/";
  return root.replace(/[\\/]+$/, "") + sep + path.replaceAll("/", sep);
}

export function filterTree(tree: Entry[], expr: FilterExpr | undefined, data: NoteData | undefined, hasFields: boolean): Entry[] | undefined {
  if (!expr) return tree;
  if (hasFields && !data) return undefined;
  const keep = (e: Entry): Entry | undefined => {
    const d = data?.get(e.path);
    const matches =
      !(hasFields && e.is_dir) &&
      filterMatches(expr, { name: entryLabel(e).toLowerCase(), path: e.path, type: typeOfFolder(e.folder), tags: d?.tags ?? [], status: d?.status ?? null });
    if (matches) return e;
    if (!e.is_dir) return undefined;
    const children = e.children.map(keep).filter((c): c is Entry => c !== undefined);
    return children.length ? { ...e, children } : undefined;
  };
  return tree.map(keep).filter((e): e is Entry => e !== undefined);
}

export function allFolders(tree: Entry[]): string[] {
  const out: string[] = [];
  const walk = (list: Entry[]) => list.forEach((e) => e.is_dir && (out.push(e.path), walk(e.children)));
  walk(tree);
  return out;
}

export function firstFile(tree: Entry[]): Entry | undefined {
  for (const e of tree) {
    if (!e.is_dir) return e;
    const f = firstFile(e.children);
    if (f) return f;
  }
  return undefined;
}

export function countFiles(e: Entry): number {
  return e.children.reduce((n, c) => n + (c.is_dir ? countFiles(c) : 1), 0);
}

export function typeCounts(tree: Entry[]): Map<NoteType, number> {
  const out = new Map<NoteType, number>();
  const walk = (list: Entry[]) =>
    list.forEach((e) => {
      if (e.is_dir) walk(e.children);
      else out.set(typeOfFolder(e.folder), (out.get(typeOfFolder(e.folder)) ?? 0) + 1);
    });
  walk(tree);
  return out;
}

export function findEntry(tree: Entry[], path: string): Entry | undefined {
  for (const e of tree) {
    if (e.path === path) return e;
    if (e.is_dir && path.startsWith(e.path + "/")) return findEntry(e.children, path);
  }
  return undefined;
}

// --- Moving ------------------------------------------------------------------------------------

export type DropState = "allowed" | "refused" | "none";

// Whether an entry may be dropped on a folder (the root is ""): refused in the agents' folders and
// the assets folder; nothing on its own folder or, for a folder, on itself or inside it.
export function dropState(tree: Entry[], target: string, moved: { path: string; isDir: boolean }): DropState {
  if (target !== "" && findEntry(tree, target)?.folder !== "user") return "refused";
  if (parentDir(moved.path) === target) return "none";
  if (moved.isDir && (target === moved.path || target.startsWith(moved.path + "/"))) return "none";
  return "allowed";
}

// The folders "Move to…" offers: the root and every person's folder, without the entry's own
// folder and, for a folder, itself and what lies inside it.
export function moveTargets(tree: Entry[], moved: { path: string; isDir: boolean }): { path: string; label: string }[] {
  const out = [{ path: "", label: "The cortex root" }];
  const walk = (list: Entry[]) =>
    list.forEach((e) => {
      if (!e.is_dir || e.folder !== "user") return;
      out.push({ path: e.path, label: e.path });
      walk(e.children);
    });
  walk(tree);
  const own = parentDir(moved.path);
  return out.filter((t) => t.path !== own && !(moved.isDir && (t.path === moved.path || t.path.startsWith(moved.path + "/"))));
}

export function pinFolder(pinned: string[], path: string, pin: boolean): string[] {
  const rest = pinned.filter((p) => p !== path);
  return pin ? [...rest, path] : rest;
}

export function renamePin(pinned: string[], from: string, to: string): string[] {
  return pinned.map((p) => (p === from ? to : p));
}

// A path under a moved folder or note, carried to its new place; none when it is not under it.
export function rebasePath(path: string, from: string, to: string): string | undefined {
  if (path === from) return to;
  if (path.startsWith(from + "/")) return to + path.slice(from.length);
  return undefined;
}

// --- Bookmarks ----------------------------------------------------------------------------------

export type Bookmark =
  | { type: "file"; path: string; title?: string }
  | { type: "heading"; path: string; subpath: string; title?: string }
  | { type: "search"; query: string; title?: string };

export function readBookmarks(stored: unknown): Bookmark[] {
  const items = (stored as { items?: unknown } | null)?.items;
  if (!Array.isArray(items)) return [];
  return items.filter((b): b is Bookmark => {
    if (typeof b !== "object" || b === null) return false;
    const r = b as Record<string, unknown>;
    if (r.type === "file") return typeof r.path === "string";
    if (r.type === "heading") return typeof r.path === "string" && typeof r.subpath === "string";
    if (r.type === "search") return typeof r.query === "string";
    return false;
  });
}

export function sameBookmark(a: Bookmark, b: Bookmark): boolean {
  if (a.type !== b.type) return false;
  if (a.type === "search") return a.query === (b as typeof a).query;
  if (a.type === "heading") return a.path === (b as typeof a).path && a.subpath === (b as typeof a).subpath;
  return a.path === (b as typeof a).path;
}

export function toggleBookmark(list: Bookmark[], b: Bookmark): { list: Bookmark[]; added: boolean } {
  if (list.some((x) => sameBookmark(x, b))) return { list: list.filter((x) => !sameBookmark(x, b)), added: false };
  return { list: [...list, b], added: true };
}

export function moveBookmark(list: Bookmark[], from: number, to: number): Bookmark[] {
  if (from === to || from < 0 || from >= list.length) return list;
  const next = [...list];
  const [item] = next.splice(from, 1);
  next.splice(Math.max(0, Math.min(to, next.length)), 0, item);
  return next;
}

export function rebaseBookmarks(list: Bookmark[], from: string, to: string): Bookmark[] {
  let changed = false;
  const next = list.map((b) => {
    if (b.type === "search") return b;
    const path = rebasePath(b.path, from, to);
    if (path === undefined) return b;
    changed = true;
    return { ...b, path };
  });
  return changed ? next : list;
}

export function bookmarkLabel(b: Bookmark): string {
  if (b.title) return b.title;
  if (b.type === "search") return b.query;
  if (b.type === "file") return lastName(b.path);
  return `${lastName(b.path)} › ${b.subpath.replace(/^#/, "")}`;
}

// The tags of the note data with their note counts, most used first, ties by name.
export function tagCounts(data: NoteData, compare: (a: string, b: string) => number = (a, b) => a.localeCompare(b)): { tag: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const { tags } of data.values()) for (const t of new Set(tags)) counts.set(t, (counts.get(t) ?? 0) + 1);
  return [...counts].map(([tag, count]) => ({ tag, count })).sort((a, b) => b.count - a.count || compare(a.tag, b.tag));
}

// Where a dragged bookmark lands: the first row whose middle lies below the pointer (or the end);
// moving down, the item lands just before that row once it has left its own place.
export function bookmarkDrop(middles: number[], y: number, from: number): { target: number; to: number } {
  let target = middles.findIndex((m) => m > y);
  if (target < 0) target = middles.length;
  return { target, to: target > from ? target - 1 : target };
}
