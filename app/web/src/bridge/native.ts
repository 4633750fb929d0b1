// The application's commands and records as the page sees them. This module is the one place
// that knows how a command reaches the application; the views go through the facade.
// (The generated bindings of the application's command table replace it when they land.)

// The application's page interface, present from the first script on inside the window and
// absent in an ordinary browser.
type BridgeChannel = { id: number; onmessage: (message: unknown) => void; close(): void };
type Bridge = {
  invoke(cmd: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>;
  Channel: new (onmessage?: (message: unknown) => void) => BridgeChannel;
  listen(event: string, callback: (payload: unknown) => void): Promise<() => void>;
};

declare global {
  interface Window {
    __QUILLVANE__?: Bridge;
  }
}

const bridge: Bridge | undefined = typeof window === "undefined" ? undefined : window.__QUILLVANE__;

export const insideApp = bridge !== undefined;

function theBridge(): Bridge {
  if (!bridge) throw new Error("the desktop application's bridge is missing");
  return bridge;
}

// Resolves with the command's result (raw bytes as a Uint8Array for read_asset); rejects with
// the command's sentence.
export function invoke<T>(cmd: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<T> {
  return theBridge().invoke(cmd, args, options) as Promise<T>;
}

// A channel the page creates and passes as a command argument.
export class Channel<T> {
  private readonly inner: BridgeChannel;
  onmessage: (message: T) => void = () => {};

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.onmessage = onmessage;
    this.inner = new (theBridge().Channel)((m) => this.onmessage(m as T));
  }

  close(): void {
    this.inner.close();
  }

  toJSON(): string {
    return `__CHANNEL__:${this.inner.id}`;
  }
}

export function listen<T>(event: string, callback: (payload: T) => void): Promise<() => void> {
  return theBridge().listen(event, (p) => callback(p as T));
}

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export const commands = {
  cortexInfo(): Promise<CortexInfo> {
    return invoke("cortex_info");
  },
  tree(): Promise<TreeEntry[]> {
    return invoke("tree");
  },
  readNote(path: string): Promise<NoteView> {
    return invoke("read_note", { path });
  },
  saveNote(path: string, content: string, base: string | null): Promise<Saved> {
    return invoke("save_note", { path, content, base });
  },
  createNote(dir: string, title: string, body: string | null): Promise<string> {
    return invoke("create_note", { dir, title, body });
  },
  renameToTitle(path: string): Promise<Moved> {
    return invoke("rename_to_title", { path });
  },
  deleteNote(path: string): Promise<string> {
    return invoke("delete_note", { path });
  },
  createFolder(path: string): Promise<string> {
    return invoke("create_folder", { path });
  },
  renameNote(path: string, title: string): Promise<Moved> {
    return invoke("rename_note", { path, title });
  },
  renameFolder(path: string, name: string): Promise<Moved> {
    return invoke("rename_folder", { path, name });
  },
  deleteFolder(path: string): Promise<string> {
    return invoke("delete_folder", { path });
  },
  movePath(path: string, to: string): Promise<Moved> {
    return invoke("move_path", { path, to });
  },
  undoMove(id: number): Promise<Moved> {
    return invoke("undo_move", { id });
  },
  trashList(): Promise<TrashItem[]> {
    return invoke("trash_list");
  },
  trashRestore(path: string): Promise<string> {
    return invoke("trash_restore", { path });
  },
  trashDelete(path: string): Promise<null> {
    return invoke("trash_delete", { path });
  },
  trashEmpty(): Promise<number> {
    return invoke("trash_empty");
  },
  revealPath(path: string): Promise<null> {
    return invoke("reveal_path", { path });
  },
  search(query: string, k: number | null): Promise<SearchHit[]> {
    return invoke("search", { query, k });
  },
  ask(question: string, history: HistoryTurn[], resume: string | null, events: Channel<Event>): Promise<null> {
    return invoke("ask", { question, history, resume, events });
  },
  chatsList(): Promise<Summary[]> {
    return invoke("chats_list");
  },
  chatLoad(id: string): Promise<JsonValue> {
    return invoke("chat_load", { id });
  },
  chatSave(id: string, chat: JsonValue): Promise<null> {
    return invoke("chat_save", { id, chat });
  },
  chatDelete(id: string): Promise<null> {
    return invoke("chat_delete", { id });
  },
  prefsLoad(name: string): Promise<JsonValue | null> {
    return invoke("prefs_load", { name });
  },
  prefsSave(name: string, value: JsonValue): Promise<null> {
    return invoke("prefs_save", { name, value });
  },
  answerCancel(): Promise<null> {
    return invoke("answer_cancel");
  },
  claudeCodeResume(id: string): Promise<string | null> {
    return invoke("claude_code_resume", { id });
  },
  ollamaModels(): Promise<string[]> {
    return invoke("ollama_models");
  },
  anthropicModels(): Promise<string[]> {
    return invoke("anthropic_models");
  },
  saveAnthropicKey(key: string): Promise<SettingsView> {
    return invoke("save_anthropic_key", { key });
  },
  saveAnswer(question: string, answer: string, sources: string[], session: Session | null): Promise<NoteSummary> {
    return invoke("save_answer", { question, answer, sources, session });
  },
  graph(): Promise<Graph> {
    return invoke("graph");
  },
  openAsset(path: string): Promise<null> {
    return invoke("open_asset", { path });
  },
  openUrl(url: string): Promise<null> {
    return invoke("open_url", { url });
  },
  tags(): Promise<TagCount[]> {
    return invoke("tags");
  },
  factsDue(): Promise<NoteSummary[]> {
    return invoke("facts_due");
  },
  datedNotes(): Promise<NoteSummary[]> {
    return invoke("dated_notes");
  },
  usage(days: number): Promise<UsageReport> {
    return invoke("usage", { days });
  },
  terminalWrite(id: number, data: string): Promise<null> {
    return invoke("terminal_write", { id, data });
  },
  terminalResize(id: number, cols: number, rows: number): Promise<null> {
    return invoke("terminal_resize", { id, cols, rows });
  },
  terminalClose(id: number): Promise<null> {
    return invoke("terminal_close", { id });
  },
  terminalShell(): Promise<Shell> {
    return invoke("terminal_shell");
  },
  settings(): Promise<SettingsView> {
    return invoke("settings");
  },
  saveSettings(general: General): Promise<SettingsView> {
    return invoke("save_settings", { general });
  },
  pickFolder(): Promise<string | null> {
    return invoke("pick_folder");
  },
  switchCortex(path: string): Promise<CortexInfo> {
    return invoke("switch_cortex", { path });
  },
  forgetCortex(path: string): Promise<SettingsView> {
    return invoke("forget_cortex", { path });
  },
  saveUserName(name: string): Promise<SettingsView> {
    return invoke("save_user_name", { name });
  },
  obsidianVaults(): Promise<ObsidianVault[]> {
    return invoke("obsidian_vaults");
  },
  revealCortex(): Promise<null> {
    return invoke("reveal_cortex");
  },
  connectClaudeCode(remove: boolean): Promise<string> {
    return invoke("connect_claude_code", { remove });
  },
  cortexCards(): Promise<CortexCard[]> {
    return invoke("cortex_cards");
  },
  cortexGraph(path: string): Promise<Graph | null> {
    return invoke("cortex_graph", { path });
  },
  agentsStatus(): Promise<Report> {
    return invoke("agents_status");
  },
  agentsBrief(): Promise<Brief> {
    return invoke("agents_brief");
  },
  engineStatus(): Promise<EngineStatus> {
    return invoke("engine_status");
  },
  useCortexForAgents(path: string): Promise<Report> {
    return invoke("use_cortex_for_agents", { path });
  },
  setAgentsEnabled(on: boolean): Promise<Report> {
    return invoke("set_agents_enabled", { on });
  },
  repairAgents(): Promise<Report> {
    return invoke("repair_agents");
  },
  searchModelDownload(): Promise<[number, number] | null> {
    return invoke("search_model_download");
  },
  updateCheck(count: boolean): Promise<UpdateInfo | null> {
    return invoke("update_check", { count });
  },
  updateDownload(onProgress: Channel<Progress>): Promise<null> {
    return invoke("update_download", { onProgress });
  },
  updateInstall(): Promise<null> {
    return invoke("update_install");
  },
  sendFeedback(kind: string, message: string, contact: string | null): Promise<null> {
    return invoke("send_feedback", { kind, message, contact });
  },
  themesList(): Promise<ThemeFile[]> {
    return invoke("themes_list");
  },
  themeUse(theme: JsonValue): Promise<null> {
    return invoke("theme_use", { theme });
  },
  themesReveal(): Promise<null> {
    return invoke("themes_reveal");
  },
};

export type Brief = {
  enabled: boolean;
  cortex: string | null;
  live: Presence[];
};
export type Engine = {
  url: string;
  pid: number;
  version: string | null;
};
export type Hook = {
  event: string;
  command: string;
  file: string;
  current: boolean;
};

export type Problem = {
  message: string;
  fix: string;
};
export type Registration = {
  scope: Scope;
  project: string | null;
  command: string;
  args: string[];
  current: boolean;
  exe_exists: boolean;
  exe_version: string | null;
};

export type Report = {
  exe: string;
  version: string;
  status: Status;
  agents: AgentSettings | null;
  cortex_exists: boolean | null;
  claude_found: boolean;
  registrations: Registration[];
  hooks: Hook[];
  harnesses: State[];
  live: Presence[];
  engine: Engine | null;
  problems: Problem[];
};
export type Scope =
  | "user"
  | "local";

export type Status =
  | "connected"
  | "off"
  | "no_cortex"
  | "not_connected"
  | "needs_repair";

export type Harness =
  | "claude-code"
  | "codex"
  | "cursor"
  | "gemini";
export type State = {
  harness: Harness;
  name: string;
  installed: boolean;
  server: boolean;
  hooks: boolean;
};
export type Presence = {
  pid: number;
  client: string;
  client_info: string | null;
  version: string;
  exe: string;
  cortex: string;
  cwd: string | null;
  started: string;
  seen: string;
  last_call: string | null;
  via: string | null;
};
export type AgentSettings = {
  version: number;
  enabled: boolean;
  cortex: string | null;
};
export type Summary = {
  id: string;
  title: string;
  created: number;
  updated: number;
  turns: number;
};
export type HistoryTurn = {
  question: string;
  answer: string;
  sources: string[];
};
export type CortexCard = {
  path: string;
  name: string;
  exists: boolean;
  open: boolean;
  summary: CortexSummary;
  problem: string | null;
};

export type CortexInfo = {
  root: string;
  today: string;
  missing: string | null;
  missing_error: string | null;
  agents_repaired: boolean;
};

export type ObsidianVault = {
  name: string;
  path: string;
  last_opened: number | null;
};
export type Saved =
  | "saved"
  | "changed_on_disk";

export type KeySource =
  | "settings"
  | "env"
  | "none";

export type SettingsView = {
  cortex: string;
  recent_cortexes: string[];
  shell: string;
  default_shell: Shell;
  agent_command: string;
  default_claude_command: string;
  ollama_url: string;
  default_ollama_url: string;
  ollama_model: string;
  answer_provider: Provider;
  anthropic_key: KeySource;
  anthropic_model: string;
  default_anthropic_model: string;
  known_anthropic_models: string[];
  claude_code_command: string;
  claude_code_found: boolean;
  claude_code_model: string;
  answers_on: boolean;
  user_name: string;
};
export type EngineStatus = {
  pid: number;
  host: HostView | null;
  lease: Lease | null;
  sessions: Presence[];
};
export type HostView = {
  url: string;
  pid: number;
  version: string | null;
};
export type General = {
  shell: string | null;
  agent_command: string | null;
  ollama_url: string | null;
  ollama_model: string | null;
  answer_provider: Provider;
  anthropic_model: string | null;
  claude_code_command: string | null;
  claude_code_model: string | null;
};
export type Provider =
  | "ollama"
  | "anthropic"
  | "claude_code";

export type Opened = {
  id: number;
  shell: Shell;
};
export type Shell = {
  program: string;
  args: string[];
  name: string;
};
export type ThemeFile = {
  id: string;
  theme: JsonValue;
};
export type Progress = {
  received: number;
  total: number | null;
};
export type UpdateInfo = {
  version: string;
  current: string;
  date: string | null;
};
export type CortexSummary = {
  indexed: boolean;
  notes: number;
  memories: number;
  decisions: number;
  facts: number;
  links: number;
  facts_due: number;
  updated: string | null;
};
export type NoteView = {
  summary: NoteSummary;
  content: string;
  writable: boolean;
  tags: string[];
  backlinks: NoteSummary[];
  outgoing: NoteSummary[];
};
export type Event =
  | {
      kind: "step";
      label: string;
    }
  | {
      kind: "lit";
      trace: TraceStep[];
    }
  | {
      kind: "token";
      text: string;
    }
  | { kind: "discard" }
  | {
      kind: "sources";
      notes: Source[];
    }
  | ({ kind: "session" } & Session)
  | { kind: "done" }
  | {
      kind: "error";
      message: string;
    };
export type Session = {
  agent: string;
  id: string;
  resume: string | null;
};
export type Source = {
  n: number;
  note_id: string;
  path: string;
  title: string;
};
export type TreeEntry = {
  path: string;
  name: string;
  is_dir: boolean;
  folder: Folder;
  children: TreeEntry[];
};
export type Folder =
  | "memory"
  | "decisions"
  | "facts"
  | "assets"
  | "user";

export type Graph = {
  nodes: GraphNode[];
  edges: GraphEdge[];
};

export type GraphEdge = {
  source: string;
  target: string;
};

export type GraphNode = {
  id: string;
  title: string;
  path: string;
  folder: Folder;
  status: string | null;
  superseded_by?: string | null;
  degree: number;
  tags: string[];
  aliases?: string[];
};
export type NoteSummary = {
  id: string;
  path: string;
  title: string;
  folder: Folder;
  kind: string | null;
  status: string | null;
  source: string | null;
  created: string | null;
  updated: string | null;
  review_due: string | null;
};

export type ScoreBreakdown = {
  keyword: number;
  semantic: number;
  boost: number;
};

export type SearchHit = {
  note_id: string;
  path: string;
  title: string;
  folder: Folder;
  status: string | null;
  heading_path: string;
  snippet: string;
  score: number;
  relevance: number;
  breakdown: ScoreBreakdown;
  related_terms?: string[];
};
export type TagCount = {
  tag: string;
  count: number;
};
export type Lease = {
  pid: number;
  holder: string;
  heartbeat: number;
};
export type Moved = {
  path: string;
  updated: string[];
  undo: number | null;
};
export type TrashItem = {
  path: string;
  original: string;
  deleted: number;
};

export type TraceStep = {
  from: string | null;
  to: string;
  strength: number;
  via: boolean;
};
export type UsageCount = {
  name: string;
  calls: number;
  failed: number;
  last: string | null;
};
export type UsageDay = {
  date: string;
  calls: number;
  agents: number[];
};
export type UsageReport = {
  days: number;
  since: string;
  total: number;
  failed: number;
  first_call: string | null;
  last_call: string | null;
  agents: UsageCount[];
  tools: UsageCount[];
  daily: UsageDay[];
  hours: number[];
  active_days: number;
  current_streak: number;
  longest_streak: number;
};
