// The bookmarks of the open cortex ("bookmarks" preference): loaded once per page, saved whole on
// every change, rebased after renames and moves.
import { create } from "zustand";
import { api, type JsonValue } from "../bridge/facade";
import { readBookmarks, rebaseBookmarks, sameBookmark, toggleBookmark as toggled, moveBookmark as moved, type Bookmark } from "../lib/explorer";
import { persisted } from "../state/persist";

export const useBookmarks = create<{ list: Bookmark[] }>(() => ({ list: [] }));
export const useBookmarksOpen = persisted("quillvane.bookmarks.open", { open: true }, (s) => (s.open === false ? { open: false } : {}));

let loading: Promise<void> | undefined;

export function loadBookmarks(): Promise<void> {
  loading ??= api.prefsLoad("bookmarks").then(
    (stored) => useBookmarks.setState({ list: readBookmarks(stored) }),
    () => useBookmarks.setState({ list: [] }),
  );
  return loading;
}

export function saveBookmarks(list: Bookmark[]): void {
  useBookmarks.setState({ list });
  api.prefsSave("bookmarks", { items: list as unknown as JsonValue }).catch((e) => console.error("Couldn't save the bookmarks:", e));
}

export function isBookmarked(b: Bookmark): boolean {
  return useBookmarks.getState().list.some((x) => sameBookmark(x, b));
}

export async function toggleBookmark(b: Bookmark): Promise<boolean> {
  await loadBookmarks();
  const { list, added } = toggled(useBookmarks.getState().list, b);
  saveBookmarks(list);
  return added;
}

export async function addBookmark(b: Bookmark): Promise<void> {
  await loadBookmarks();
  if (!isBookmarked(b)) saveBookmarks([...useBookmarks.getState().list, b]);
}

export function removeBookmark(index: number): void {
  saveBookmarks(useBookmarks.getState().list.filter((_, i) => i !== index));
}

export function moveBookmark(from: number, to: number): void {
  const list = useBookmarks.getState().list;
  const next = moved(list, from, to);
  if (next !== list) saveBookmarks(next);
}

export function rebase(from: string, to: string): void {
  const list = useBookmarks.getState().list;
  const next = rebaseBookmarks(list, from, to);
  if (next !== list) saveBookmarks(next);
}
