// The command facade the views call. Inside the application window every call goes to the
// application's command of the same name; in an ordinary browser to the back end the page's entry
// hands over (`setBackend`), which calls wait for. Also the answer stream, the terminal opener and
// the two application events.
import { mediaType } from "./assets";
import { sha256Hex } from "./digest";
import { Channel, commands, insideApp, invoke, listen } from "./native";
import type * as R from "./native";

export { insideApp };
export type * from "./native";

type Fn = (...args: never[]) => Promise<unknown>;

// What answers the page outside the application: a table of commands by the facade's names, the
// asset bytes, the answer stream and the notes' change events.
export type Backend = {
  commands: Record<string, Fn | undefined>;
  importAsset(bytes: Uint8Array, name: string): Promise<string>;
  readAsset(path: string): Promise<Uint8Array>;
  simulateAnswer(question: string, onEvent: (e: R.Event) => void, history: R.HistoryTurn[], resume: string | null): void;
  cancelAnswer(): void;
  onChanged(callback: (paths: string[]) => void): () => void;
};

// Modules may call before the entry ran (their top level runs first), so the calls wait for the
// back end rather than finding none.
let handBackend: (b: Promise<Backend>) => void = () => {};
const backend = new Promise<Backend>((resolve) => (handBackend = resolve));

// The entry's choice of back end outside the application; `load` runs at once, so a lazily
// imported back end starts loading with the page.
export function setBackend(load: () => Promise<Backend>): void {
  handBackend(load());
}

async function call<T>(name: string, args: unknown[]): Promise<T> {
  if (insideApp) {
    const f = (commands as unknown as Record<string, Fn>)[name];
    return (f as (...a: unknown[]) => Promise<T>)(...args);
  }
  const f = (await backend).commands[name];
  if (!f) throw `${name} isn't available in the browser demo`;
  return (f as (...a: unknown[]) => Promise<T>)(...args);
}

// Each facade function passes its arguments on unchanged unless stated.
const pass =
  <A extends unknown[], T>(name: string) =>
  (...args: A): Promise<T> =>
    call<T>(name, args);

export const api = {
  themesList: pass<[], R.ThemeFile[]>("themesList"),
  themeUse: pass<[theme: R.JsonValue], null>("themeUse"),
  themesReveal: pass<[], null>("themesReveal"),
  cortexInfo: pass<[], R.CortexInfo>("cortexInfo"),
  tree: pass<[], R.TreeEntry[]>("tree"),
  readNote: pass<[path: string], R.NoteView>("readNote"),
  renameToTitle: pass<[path: string], R.Moved>("renameToTitle"),
  deleteNote: pass<[path: string], string>("deleteNote"),
  createFolder: pass<[path: string], string>("createFolder"),
  renameNote: pass<[path: string, title: string], R.Moved>("renameNote"),
  renameFolder: pass<[path: string, name: string], R.Moved>("renameFolder"),
  movePath: pass<[path: string, to: string], R.Moved>("movePath"),
  undoMove: pass<[id: number], R.Moved>("undoMove"),
  trashList: pass<[], R.TrashItem[]>("trashList"),
  trashRestore: pass<[path: string], string>("trashRestore"),
  trashDelete: pass<[path: string], null>("trashDelete"),
  trashEmpty: pass<[], number>("trashEmpty"),
  deleteFolder: pass<[path: string], string>("deleteFolder"),
  revealPath: pass<[path: string], null>("revealPath"),
  graph: pass<[], R.Graph>("graph"),
  openAsset: pass<[path: string], null>("openAsset"),
  tags: pass<[], R.TagCount[]>("tags"),
  factsDue: pass<[], R.NoteSummary[]>("factsDue"),
  datedNotes: pass<[], R.NoteSummary[]>("datedNotes"),
  usage: pass<[days: number], R.UsageReport>("usage"),
  settings: pass<[], R.SettingsView>("settings"),
  saveSettings: pass<[general: R.General], R.SettingsView>("saveSettings"),
  ollamaModels: pass<[], string[]>("ollamaModels"),
  anthropicModels: pass<[], string[]>("anthropicModels"),
  saveAnthropicKey: pass<[key: string], R.SettingsView>("saveAnthropicKey"),
  prefsLoad: pass<[name: string], R.JsonValue>("prefsLoad"),
  prefsSave: pass<[name: string, value: R.JsonValue], null>("prefsSave"),
  claudeCodeResume: pass<[id: string], string | null>("claudeCodeResume"),
  chatsList: pass<[], R.Summary[]>("chatsList"),
  chatLoad: pass<[id: string], R.JsonValue>("chatLoad"),
  chatDelete: pass<[id: string], null>("chatDelete"),
  pickFolder: pass<[], string | null>("pickFolder"),
  switchCortex: pass<[path: string], R.CortexInfo>("switchCortex"),
  forgetCortex: pass<[path: string], R.SettingsView>("forgetCortex"),
  revealCortex: pass<[], null>("revealCortex"),
  saveUserName: pass<[name: string], R.SettingsView>("saveUserName"),
  obsidianVaults: pass<[], R.ObsidianVault[]>("obsidianVaults"),
  cortexCards: pass<[], R.CortexCard[]>("cortexCards"),
  cortexGraph: pass<[path: string], R.Graph | null>("cortexGraph"),
  agentsStatus: pass<[], R.Report>("agentsStatus"),
  agentsBrief: pass<[], R.Brief>("agentsBrief"),
  engineStatus: pass<[], R.EngineStatus>("engineStatus"),
  setAgentsEnabled: pass<[on: boolean], R.Report>("setAgentsEnabled"),
  repairAgents: pass<[], R.Report>("repairAgents"),
  useCortexForAgents: pass<[path: string], R.Report>("useCortexForAgents"),
  connectClaudeCode: pass<[remove: boolean], string>("connectClaudeCode"),
  searchModelDownload: pass<[], [number, number] | null>("searchModelDownload"),

  // A non-null base is sent as the digest of the text the edit started from.
  async saveNote(path: string, content: string, base: string | null): Promise<R.Saved> {
    return call("saveNote", [path, content, base === null ? null : await sha256Hex(base)]);
  },
  createNote(dir: string, title: string, body?: string | null): Promise<string> {
    return call("createNote", [dir, title, body ?? null]);
  },
  search(query: string, k = 20): Promise<R.SearchHit[]> {
    return call("search", [query, k]);
  },
  async importAsset(file: Blob, name: string): Promise<string> {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (insideApp) return invoke<string>("import_asset", bytes, { headers: { "x-file-name": encodeURIComponent(name) } });
    return (await backend).importAsset(bytes, name);
  },
  async readAsset(path: string): Promise<Blob> {
    const bytes = insideApp ? await invoke<Uint8Array>("read_asset", { path }) : await (await backend).readAsset(path);
    return new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mediaType(path) });
  },
  async openUrl(url: string): Promise<null> {
    if (insideApp) return commands.openUrl(url);
    window.open(url, "_blank", "noopener,noreferrer");
    return null;
  },
  async answerCancel(): Promise<null> {
    if (insideApp) return commands.answerCancel();
    (await backend).cancelAnswer();
    return null;
  },
  chatSave(chat: { id: string } & Record<string, R.JsonValue>): Promise<null> {
    return call("chatSave", [chat.id, chat]);
  },
  saveAnswer(question: string, answer: string, sources: string[], session?: R.Session | null): Promise<R.NoteSummary> {
    return call("saveAnswer", [question, answer, sources, session ?? null]);
  },
  sendFeedback: pass<[kind: string, message: string, contact: string | null], null>("sendFeedback"),
  updateCheck: pass<[count: boolean], R.UpdateInfo | null>("updateCheck"),
  updateInstall: pass<[], null>("updateInstall"),
  // Progress of the download arrives on a channel while it runs.
  async updateDownload(onProgress: (p: R.Progress) => void): Promise<null> {
    if (!insideApp) throw "updateDownload isn't available in the browser demo";
    return commands.updateDownload(new Channel<R.Progress>(onProgress));
  },
  setAgentCortex(path: string): Promise<R.Report> {
    return call("useCortexForAgents", [path]);
  },
};

export type Api = typeof api;

// Streams one answer: every event goes to onEvent until the first "done" or "error".
export async function askStream(
  question: string,
  history: R.HistoryTurn[],
  resume: string | null,
  onEvent: (e: R.Event) => void,
): Promise<void> {
  if (!insideApp) {
    (await backend).simulateAnswer(question, onEvent, history, resume);
    return;
  }
  let ended = false;
  const pass = (e: R.Event) => {
    if (ended) return;
    if (e.kind === "done" || e.kind === "error") ended = true;
    onEvent(e);
  };
  const events = new Channel<R.Event>(pass);
  try {
    await commands.ask(question, history, resume, events);
  } catch (e) {
    pass({ kind: "error", message: e instanceof Error ? e.message : String(e) });
  }
}

export type TerminalHandle = {
  id: number;
  shell: R.Shell;
  write(data: string): Promise<void>;
  resize(cols: number, rows: number): Promise<void>;
  close(): Promise<void>;
};

export async function openTerminal(o: {
  cols: number;
  rows: number;
  run?: string | null;
  onData: (bytes: Uint8Array) => void;
  onExit: (code: number | null) => void;
}): Promise<TerminalHandle> {
  if (!insideApp) throw "Terminals need the Quillvane desktop app.";
  const output = new Channel<Uint8Array>(o.onData);
  const exit = new Channel<number | null>(o.onExit);
  const opened = await invoke<R.Opened>("terminal_open", { cols: o.cols, rows: o.rows, run: o.run ?? null, output, exit });
  const id = opened.id;
  return {
    id,
    shell: opened.shell,
    write: async (data) => void (await invoke("terminal_write", { id, data })),
    resize: async (cols, rows) => void (await invoke("terminal_resize", { id, cols, rows })),
    close: async () => void (await invoke("terminal_close", { id })),
  };
}

// The paths of notes that changed; an empty list means anything may have changed.
export function onCortexChanged(callback: (paths: string[]) => void): Promise<() => void> {
  return insideApp ? listen<string[]>("cortex-changed", (p) => callback(Array.isArray(p) ? p : [])) : backend.then((d) => d.onChanged(callback));
}

// The root of each cortex a switch opened, in the order the switches applied (inside the
// application only: the demo has one cortex).
export function onCortexSwitched(callback: (root: string) => void): Promise<() => void> {
  return insideApp ? listen<{ root?: unknown }>("cortex-switched", (p) => typeof p?.root === "string" && callback(p.root)) : Promise.resolve(() => {});
}

export function onAgentsRepaired(callback: () => void): Promise<() => void> {
  return insideApp ? listen("agents-repaired", () => callback()) : Promise.resolve(() => {});
}

// The window's own operations, for the title bar that the application's frameless window leaves
// to the page (inside the application only): minimise, maximise or restore, close, a move dragged
// from the bar, and whether the window is maximised, with each change of it. Closing is asked
// first (the title bar's Close, Ctrl+Q, the window manager): the page saves what it holds and
// then closes.
export const appWindow = {
  minimize: () => invoke<null>("plugin:window|minimize"),
  toggleMaximize: () => invoke<null>("plugin:window|toggle_maximize"),
  // A double press on the bar.
  toggleMaximizeFromBar: () => invoke<null>("plugin:window|internal_toggle_maximize"),
  close: () => invoke<null>("plugin:window|close"),
  startDragging: () => invoke<null>("plugin:window|start_dragging"),
  isMaximized: () => invoke<boolean>("plugin:window|is_maximized"),
  onMaximized: (callback: (maximized: boolean) => void) => listen<{ maximized?: boolean }>("window-state", (p) => callback(p?.maximized === true)),
  onCloseAsked: (callback: () => void) => listen("close-requested", () => callback()),
};
