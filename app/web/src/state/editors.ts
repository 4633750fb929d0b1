// The open note editors (by the note each shows) and the editor commands of the command list, which act on the editor of
// the current pane. Kept free of the editor's libraries so the shell can list the commands before
// any note is open.
import * as L from "../lib/layout";
import type { Command } from "./commands";
import { useWorkspace } from "./workspace";

export type EditorHandle = {
  path: () => string;
  visible: () => boolean;
  writable: () => boolean;
  source: () => boolean;
  canDictate: () => boolean;
  find: () => void;
  replace: () => void;
  toggleSource: () => void;
  dictate: () => void;
  insertLink: () => void;
  insertBlock: (id: "table" | "callout") => void;
  openBlockMenu: () => void;
  // The text and where the cursor stands in it.
  cursor: () => { text: string; head: number };
  insertTemplate: (expanded: string) => void;
  // Saves what the note holds now (as when its pane closes).
  save: () => Promise<void>;
};

const editors: { handle: EditorHandle; used: number }[] = [];
let clock = 0;

export function registerEditor(handle: EditorHandle): { used: () => void; remove: () => void } {
  const entry = { handle, used: ++clock };
  editors.push(entry);
  return {
    used: () => void (entry.used = ++clock),
    remove: () => void editors.splice(editors.indexOf(entry), 1),
  };
}

// Of the editors `ok` accepts, the one used last.
function lastUsed(ok: (e: EditorHandle) => boolean): EditorHandle | undefined {
  let best: (typeof editors)[number] | undefined;
  for (const e of editors) if (ok(e.handle) && (!best || e.used > best.used)) best = e;
  return best?.handle;
}

// Saves every open note, as before the window closes.
export async function saveOpenNotes(): Promise<void> {
  await Promise.allSettled(editors.map((e) => e.handle.save()));
}

// The editor of the current pane's active tab; of two showing that note, the one used last.
export function currentEditor(): EditorHandle | undefined {
  const pane = L.currentPane(useWorkspace.getState().layout);
  const tab = pane?.tabs[pane.active];
  if (tab?.kind !== "note") return undefined;
  return lastUsed((e) => e.path() === tab.path && e.visible());
}

// The editor showing a note, visible or not; the one used last of several.
export function editorOf(path: string): EditorHandle | undefined {
  return lastUsed((e) => e.path() === path);
}

const on = (f: (e: EditorHandle) => boolean) => () => {
  const e = currentEditor();
  return !!e && f(e);
};
const act = (f: (e: EditorHandle) => void) => () => {
  const e = currentEditor();
  if (e) f(e);
};
const writable = on((e) => e.writable());

export function editorCommands(): Command[] {
  return [
    { id: "editor.find", title: "Find in note", category: "Editor", keys: { key: "f", mod: true }, when: on(() => true), run: act((e) => e.find()) },
    { id: "editor.replace", title: "Replace in note", category: "Editor", keys: { key: "h", mod: true }, when: writable, run: act((e) => e.replace()) },
    { id: "editor.sourceMode", title: "Toggle source mode", category: "Editor", keys: { key: "e", mod: true }, when: on(() => true), run: act((e) => e.toggleSource()) },
    { id: "editor.dictate", title: "Dictate into the note", category: "Editor", when: on((e) => e.writable() && e.canDictate()), run: act((e) => e.dictate()) },
    { id: "editor.insertLink", title: "Insert a link to a note", category: "Editor", when: writable, run: act((e) => e.insertLink()) },
    { id: "editor.insertTable", title: "Insert a table", category: "Editor", when: writable, run: act((e) => e.insertBlock("table")) },
    { id: "editor.insertCallout", title: "Insert a callout", category: "Editor", when: writable, run: act((e) => e.insertBlock("callout")) },
    {
      id: "editor.blockMenu",
      title: "Insert a block…",
      category: "Editor",
      keysLabel: "/ at the start of a line",
      when: on((e) => e.writable() && !e.source()),
      run: act((e) => e.openBlockMenu()),
    },
  ];
}
