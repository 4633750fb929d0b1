// The notes preferences of the open cortex ("notes"): loaded once per page (a cortex switch reloads
// the page), published to the views that watch them, saved whole.
import { create } from "zustand";
import { api } from "../bridge/facade";
import { changedNotesPrefs, NOTES_DEFAULTS, readNotesPrefs, type NotesPrefs } from "../lib/daily";

export const useNotesPrefs = create<{ prefs: NotesPrefs }>(() => ({ prefs: { ...NOTES_DEFAULTS } }));

let loading: Promise<NotesPrefs> | undefined;

export function loadNotesPrefs(): Promise<NotesPrefs> {
  loading ??= api.prefsLoad("notes").then(
    (stored) => {
      const prefs = readNotesPrefs(stored);
      useNotesPrefs.setState({ prefs });
      return prefs;
    },
    () => useNotesPrefs.getState().prefs,
  );
  return loading;
}

export const notesPrefs = (): NotesPrefs => useNotesPrefs.getState().prefs;

// A failed write is the caller's to show.
export async function saveNotesPrefs(changes: Partial<NotesPrefs>): Promise<void> {
  await loadNotesPrefs();
  const prefs = changedNotesPrefs(notesPrefs(), changes);
  useNotesPrefs.setState({ prefs });
  await api.prefsSave("notes", prefs);
}
