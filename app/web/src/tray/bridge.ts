// The tray pages' way to the tray program: its commands with their argument names exactly as the
// program reads them, the records that cross, and its events. It rides the same transport as the
// desktop page (window.__QUILLVANE__, wrapped by ../bridge/ipc): a command answers one JSON value
// or rejects with one sentence; an event handler receives the event's payload.
//
// The one change from a plain overwrite: `quick_write` carries `base`, the SHA-256 (lower-case
// hex of the UTF-8 bytes) of the note's whole text as the page last read or wrote it. The
// program passes it to the engine, which refuses to save over a note that changed on disk since;
// the command then rejects with its "Couldn't save …" sentence and the page shows it.
import { Channel, invoke, listen } from "../bridge/ipc";
import type { DictationEvent, DictationStatus } from "../lib/dictation";

export type { DictationEvent, DictationStatus };

// What the status thread last composed; "tray-status" carries the same record.
export type TrayStatus = {
  name: string;
  path: string;
  agents: string;
  serving: string;
  sessions: string;
  kind: string;
  address: string | null;
  count: number;
};

export type TrayView = {
  status: TrayStatus | null;
  overlay: boolean;
  quick_keys: string;
  version: string;
};

export type TrayAction = "open" | "quit" | "quick" | "overlay";

export type QuickItem = { path: string; title: string; modified: number };

// `notes` is the cortex's notes preferences file as stored (any JSON value), or null.
export type QuickContext = { cortex: string; notes: unknown };

// The events the program sends, by name, with their payloads.
export type TrayEvents = {
  "menu-open": null;
  "tray-status": TrayStatus | null;
  "tray-theme": unknown;
  "quick-open": null;
  "quick-dictate": null;
};

export const tray = {
  status: () => invoke<TrayView>("tray_status"),
  act: (action: TrayAction) => invoke<TrayView>("tray_act", { action }),
  theme: () => invoke<unknown>("tray_theme"),
  menuFit: (width: number, height: number) => invoke<null>("menu_fit", { width, height }),
  menuHide: () => invoke<null>("menu_hide"),
  pillFit: (width: number, height: number) => invoke<null>("pill_fit", { width, height }),
  pillOpen: () => invoke<null>("pill_open"),
  quickHide: () => invoke<null>("quick_hide"),
  quickTakeDictate: () => invoke<boolean>("quick_take_dictate"),
  quickContext: () => invoke<QuickContext>("quick_context"),
  quickList: (dir: string, limit: number) => invoke<QuickItem[]>("quick_list", { dir, limit }),
  // The note's whole text, or null when there is no such note.
  quickRead: (path: string) => invoke<string | null>("quick_read", { path }),
  quickWrite: (path: string, text: string, base: string) => invoke<null>("quick_write", { path, text, base }),
  // `newNote` is the whole text of the note to create when `path` does not exist yet.
  quickAppend: (path: string, newNote: string, entry: string) => invoke<null>("quick_append", { path, newNote, entry }),
  quickCreate: (dir: string, title: string, text: string) => invoke<string>("quick_create", { dir, title, text }),
  dictationStatus: () => invoke<DictationStatus>("dictation_status"),
  dictationStart: (events: Channel<DictationEvent>) => invoke<null>("dictation_start", { events }),
  dictationStop: () => invoke<null>("dictation_stop"),
  dictationDownload: (progress: Channel<[number, number]>) => invoke<null>("dictation_download", { progress }),
};

// A press of the main button on one of the window's drag handles (an element marked
// data-drag-region itself, not one of its controls) moves the window with the pointer.
export function dragFromHandle(e: { button: number; target: EventTarget | null; preventDefault(): void }): void {
  if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute("data-drag-region")) return;
  e.preventDefault();
  invoke<null>("plugin:window|start_dragging").catch(() => {});
}

// Subscribes to one of the program's events; resolves to the function that unsubscribes.
export function onTray<E extends keyof TrayEvents>(event: E, handler: (payload: TrayEvents[E]) => void): Promise<() => void> {
  return listen<TrayEvents[E]>(event, handler);
}

// Subscribes while a component is mounted: the returned function ends the subscription once its
// subscribe call has answered (also when the component went first). A failed subscription is
// dropped: the page then simply does not hear that event.
export function subscribe<E extends keyof TrayEvents>(event: E, handler: (payload: TrayEvents[E]) => void): () => void {
  let ended = false;
  let stop: (() => void) | undefined;
  onTray(event, handler).then(
    (unlisten) => (ended ? unlisten() : (stop = unlisten)),
    () => {},
  );
  return () => {
    ended = true;
    stop?.();
  };
}
