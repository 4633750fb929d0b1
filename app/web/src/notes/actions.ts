// What the workspace does for the explorer, the calendar and the editor: creating, renaming,
// moving and deleting notes and folders with their notices and undo, keeping tabs, bookmarks and
// pins in step, opening the daily note of a day and making notes from templates.
import { api, type Moved } from "../bridge/facade";
import { reportError, showNotice } from "../bridge/notices";
import { applyNoteTemplate } from "../lib/dates";
import { dailyDateOf, dailyPath, dailyPlace, stepDaily, templatePath } from "../lib/daily";
import { lastName, parentDir, renamePin } from "../lib/explorer";
import * as L from "../lib/layout";
import { openPath, openTab, refresh, useShell } from "../state/shell";
import { update, useWorkspace } from "../state/workspace";
import { rebase } from "./bookmarks";
import { useExplorerLayout } from "./explorerState";
import { loadNotesPrefs, notesPrefs } from "./prefs";

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

// Tabs and bookmarks follow an item to its new place.
export function followMove(from: string, to: string): void {
  if (from === to) return;
  if (from.endsWith(".md")) update((l) => L.renameNoteTab(l, from, to));
  else update((l) => L.renameFolderTabs(l, from, to));
  rebase(from, to);
}

async function undo(moved: Moved, from: string): Promise<void> {
  try {
    await api.undoMove(moved.undo!);
    followMove(moved.path, from);
  } catch (e) {
    reportError("Couldn't undo:", e);
  }
  await refresh();
}

// A rename that rewrote links in other notes says so, with the undo of the whole rename.
export function announceLinks(moved: Moved, from: string): void {
  if (moved.updated.length && moved.undo !== null) {
    showNotice(`Updated links in ${plural(moved.updated.length, "note", "notes")}.`, { action: { label: "Undo", run: () => void undo(moved, from) } });
  }
}

// Gives the entry's path afterwards: the new one, or the old one when the rename failed.
export async function renameEntry(path: string, isDir: boolean, name: string): Promise<string> {
  let now = path;
  try {
    if (isDir && !path.includes("/")) {
      const to = name;
      useExplorerLayout.setState(({ pinned }) => ({ pinned: renamePin(pinned, path, to) }));
    }
    const moved = isDir ? await api.renameFolder(path, name) : await api.renameNote(path, name);
    followMove(path, moved.path);
    now = moved.path;
    if (isDir && moved.path !== path) useExplorerLayout.setState(({ pinned }) => ({ pinned: renamePin(pinned, name, lastName(moved.path)) }));
    announceLinks(moved, path);
  } catch (e) {
    if (isDir && !path.includes("/")) useExplorerLayout.setState(({ pinned }) => ({ pinned: renamePin(pinned, name, path) }));
    reportError(`Couldn't rename ${lastName(path)}:`, e);
  }
  await refresh();
  return now;
}

export async function moveEntry(path: string, to: string): Promise<void> {
  try {
    const moved = await api.movePath(path, to);
    if (moved.path !== path) {
      followMove(path, moved.path);
      const links = moved.updated.length ? ` Updated links in ${plural(moved.updated.length, "note.", "notes.")}` : "";
      const folder = parentDir(moved.path) || "the cortex";
      showNotice(`Moved ${lastName(path)} to ${folder}.${links}`, moved.undo !== null ? { action: { label: "Undo", run: () => void undo(moved, path) } } : {});
    }
  } catch (e) {
    reportError(`Couldn't move ${lastName(path)}:`, e);
  }
  await refresh();
}

export async function restoreNote(trashPath: string, name: string): Promise<void> {
  try {
    await api.trashRestore(trashPath);
  } catch (e) {
    reportError(`Couldn't restore ${name}:`, e);
  }
  await refresh();
}

export async function deleteEntry(path: string, isDir: boolean): Promise<void> {
  const name = lastName(path);
  try {
    const trashed = isDir ? await api.deleteFolder(path) : await api.deleteNote(path);
    showNotice(`Moved ${name} to the trash.`, {
      action: isDir ? { label: "Open trash", run: () => openTab({ kind: "trash" }) } : { label: "Undo", run: () => void restoreNote(trashed, name) },
    });
  } catch (e) {
    reportError(`Couldn't delete ${name}:`, e);
  }
  await refresh();
}

export async function createFolder(path: string): Promise<void> {
  try {
    await api.createFolder(path);
  } catch {
    // Creating reports nothing: the tree simply does not change.
  }
  await refresh();
}

export async function createNoteIn(dir: string): Promise<void> {
  try {
    const path = await api.createNote(dir, "Untitled");
    await refresh();
    openPath(path);
  } catch (e) {
    console.error("Couldn't create the note:", e);
  }
}

export async function readTemplate(path: string): Promise<string | undefined> {
  const p = templatePath(path);
  if (!p) return undefined;
  try {
    return (await api.readNote(p)).content;
  } catch {
    return undefined;
  }
}

// The daily note of a day: read when it exists; created only when the read says it is not there.
// A second request for the same path while the first creates the note gets the same answer.
const creating = new Map<string, Promise<string>>();

export async function openDailyNote(day: Date): Promise<string> {
  const prefs = await loadNotesPrefs();
  const path = dailyPath(day, prefs);
  const running = creating.get(path);
  if (running) return running;
  const work = (async () => {
    try {
      // The engine also finds notes by file name: only a note at this very path counts.
      if ((await api.readNote(path)).summary.path === path) return path;
    } catch (e) {
      if (!isNotFound(e)) throw e;
    }
    const { folder, title } = dailyPlace(day, prefs);
    const template = await readTemplate(prefs.dailyTemplate);
    const body = template === undefined ? null : applyNoteTemplate(template, title, day, prefs, false);
    return api.createNote(folder, title, body);
  })();
  creating.set(path, work);
  try {
    return await work;
  } finally {
    creating.delete(path);
  }
}

// The engine's sentence for a note that is not there.
export function isNotFound(e: unknown): boolean {
  const text = e instanceof Error ? e.message : String(e);
  return /not found|no such file|doesn't exist|does not exist/i.test(text);
}

export async function openDaily(day: Date, beside = false): Promise<void> {
  try {
    const path = await openDailyNote(day);
    await refresh();
    openPath(path, beside);
  } catch (e) {
    console.error("Couldn't open the daily note:", e);
  }
}

// The day of the current tab's note, when that note is a daily note.
export function currentDailyDay(): Date | undefined {
  const pane = L.currentPane(useWorkspace.getState().layout);
  const tab = pane?.tabs[pane.active];
  return tab?.kind === "note" ? dailyDateOf(tab.path, notesPrefs()) : undefined;
}

// The nearest earlier (step -1) or later (+1) daily note that exists, in the current tab; nothing
// when there is none.
export async function stepDailyNote(step: -1 | 1): Promise<void> {
  const day = currentDailyDay();
  if (!day) return;
  try {
    const [tree, prefs] = await Promise.all([api.tree(), loadNotesPrefs()]);
    const path = stepDaily(tree, day, step, prefs);
    if (path) openPath(path);
  } catch (e) {
    reportError("Couldn't open the daily note:", e);
  }
}

export function currentNotePath(): string | undefined {
  const s = useShell.getState();
  return s.selected ?? undefined;
}
