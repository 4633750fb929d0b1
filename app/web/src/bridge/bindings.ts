// The typed commands of the Quillvane desktop application and the records they carry,
// generated from the application's command table. Do not edit: after changing the table,
// `cmake --build build --target bindings` writes this file again.
import { invoke, type Channel } from "./ipc";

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
  /**
   * Saves a note. `base` is the SHA-256 (hex) of the text the edit started
   * from, the last version this editor read or wrote; with it, a note that
   * changed elsewhere since isn't overwritten.
   */
  saveNote(path: string, content: string, base: string | null): Promise<Saved> {
    return invoke("save_note", { path, content, base });
  },
  /**
   * Creates a note in one of the user's folders (`""` for the cortex root),
   * with `body` as its text when given (a template, a daily note).
   */
  createNote(dir: string, title: string, body: string | null): Promise<string> {
    return invoke("create_note", { dir, title, body });
  },
  /**
   * Renames a note after its title, with links to it updated.
   */
  renameToTitle(path: string): Promise<Moved> {
    return invoke("rename_to_title", { path });
  },
  /**
   * Moves one of the user's notes to the cortex's `.trash/`.
   */
  deleteNote(path: string): Promise<string> {
    return invoke("delete_note", { path });
  },
  createFolder(path: string): Promise<string> {
    return invoke("create_folder", { path });
  },
  /**
   * Gives one of the user's notes a new title and file name, with links to
   * it updated.
   */
  renameNote(path: string, title: string): Promise<Moved> {
    return invoke("rename_note", { path, title });
  },
  renameFolder(path: string, name: string): Promise<Moved> {
    return invoke("rename_folder", { path, name });
  },
  /**
   * Moves one of the user's folders, notes and all, to the cortex's `.trash/`.
   */
  deleteFolder(path: string): Promise<string> {
    return invoke("delete_folder", { path });
  },
  /**
   * Moves one of the user's notes or folders into another of their folders
   * (`""` for the cortex root), with links updated.
   */
  movePath(path: string, to: string): Promise<Moved> {
    return invoke("move_path", { path, to });
  },
  /**
   * Puts the last rename or move back, links and all.
   */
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
  /**
   * Shows a note, file or folder of the cortex in the file manager, selected.
   */
  revealPath(path: string): Promise<null> {
    return invoke("reveal_path", { path });
  },
  search(query: string, k: number | null): Promise<SearchHit[]> {
    return invoke("search", { query, k });
  },
  /**
   * Answers `question` with the model chosen in Settings, which searches
   * and reads the cortex as it needs, streaming what it does to `events`.
   * The chat so far comes with it: `history` for models the app talks to,
   * `resume` for Claude Code, which keeps its own session. A newer question
   * or `answer_cancel` stops it. With no model chosen, the notes that match
   * are the sources, with no answer.
   */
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
  /**
   * Moves a chat to the cortex's `.trash/`.
   */
  chatDelete(id: string): Promise<null> {
    return invoke("chat_delete", { id });
  },
  /**
   * One of the cortex's own settings files in `.quillvane/`, or null before
   * it is first saved.
   */
  prefsLoad(name: string): Promise<JsonValue | null> {
    return invoke("prefs_load", { name });
  },
  prefsSave(name: string, value: JsonValue): Promise<null> {
    return invoke("prefs_save", { name, value });
  },
  /**
   * Stops the answer being written, if any.
   */
  answerCancel(): Promise<null> {
    return invoke("answer_cancel");
  },
  /**
   * The command that continues Claude Code session `id` in a terminal, made
   * from Settings rather than taken from the chat, whose copy anything that
   * can write the cortex could change. None when `id` isn't a session id or
   * Claude Code isn't installed.
   */
  claudeCodeResume(id: string): Promise<string | null> {
    return invoke("claude_code_resume", { id });
  },
  /**
   * The models the configured Ollama has.
   */
  ollamaModels(): Promise<string[]> {
    return invoke("ollama_models");
  },
  /**
   * The Claude models the configured key can use, newest first.
   */
  anthropicModels(): Promise<string[]> {
    return invoke("anthropic_models");
  },
  /**
   * Keeps `key` for answers written by Claude; empty forgets it. Kept apart
   * from [`save_settings`] so the key never goes back to the window.
   */
  saveAnthropicKey(key: string): Promise<SettingsView> {
    return invoke("save_anthropic_key", { key });
  },
  /**
   * Keeps an answer as a memory, linked to the notes it cites. `sources`
   * are their titles, in the order they are numbered; `session` is the
   * agent's session it came from, with how to resume it.
   */
  saveAnswer(question: string, answer: string, sources: string[], session: Session | null): Promise<NoteSummary> {
    return invoke("save_answer", { question, answer, sources, session });
  },
  /**
   * Notes, their links, and the files they use.
   */
  graph(): Promise<Graph> {
    return invoke("graph");
  },
  /**
   * Opens a file a note uses (a spreadsheet, a PDF…) in its default app.
   * The file is on this computer, so the app finds it itself.
   */
  openAsset(path: string): Promise<null> {
    return invoke("open_asset", { path });
  },
  /**
   * Opens a web link in the default browser. Only http(s), so a note's link
   * can't start a program.
   */
  openUrl(url: string): Promise<null> {
    return invoke("open_url", { url });
  },
  /**
   * Every tag in the cortex with its note count, for tag completion.
   */
  tags(): Promise<TagCount[]> {
    return invoke("tags");
  },
  /**
   * Facts past their review date. The app only lists them: agents
   * revalidate, supersede or retire facts.
   */
  factsDue(): Promise<NoteSummary[]> {
    return invoke("facts_due");
  },
  /**
   * Notes with a created date, for the calendar's counts per day.
   */
  datedNotes(): Promise<NoteSummary[]> {
    return invoke("dated_notes");
  },
  /**
   * How agents used the cortex over the last `days` days, for the activity
   * tab.
   */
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
  /**
   * The shell new terminals start, for the empty-pane hint.
   */
  terminalShell(): Promise<Shell> {
    return invoke("terminal_shell");
  },
  settings(): Promise<SettingsView> {
    return invoke("settings");
  },
  saveSettings(general: General): Promise<SettingsView> {
    return invoke("save_settings", { general });
  },
  /**
   * Asks for a folder with the system's folder picker; `None` if cancelled.
   */
  pickFolder(): Promise<string | null> {
    return invoke("pick_folder");
  },
  /**
   * Shows another folder as the cortex. The host opens it, creating its
   * managed folders and index if it is new. Terminals close: they belong to
   * the old cortex.
   */
  switchCortex(path: string): Promise<CortexInfo> {
    return invoke("switch_cortex", { path });
  },
  /**
   * Drops a cortex from the recent list (the folder itself is untouched).
   */
  forgetCortex(path: string): Promise<SettingsView> {
    return invoke("forget_cortex", { path });
  },
  /**
   * Keeps what to call the user; empty forgets it.
   */
  saveUserName(name: string): Promise<SettingsView> {
    return invoke("save_user_name", { name });
  },
  /**
   * The vaults Obsidian knows, from its `obsidian.json` in the system config
   * folder, most recently opened first. Gone folders are left out; no
   * Obsidian, or a file we can't read, gives none.
   */
  obsidianVaults(): Promise<ObsidianVault[]> {
    return invoke("obsidian_vaults");
  },
  /**
   * Shows the cortex folder in the file manager.
   */
  revealCortex(): Promise<null> {
    return invoke("reveal_cortex");
  },
  /**
   * Connects Claude Code to the open cortex, making it the one agents use,
   * or with `remove` turns agents off. Returns what setup printed.
   */
  connectClaudeCode(remove: boolean): Promise<string> {
    return invoke("connect_claude_code", { remove });
  },
  /**
   * The cortexes opened before, most recent first, each summarised from its
   * index without opening it.
   */
  cortexCards(): Promise<CortexCard[]> {
    return invoke("cortex_cards");
  },
  /**
   * A cortex's graph from its index, for its card; none before it was ever
   * opened.
   */
  cortexGraph(path: string): Promise<Graph | null> {
    return invoke("cortex_graph", { path });
  },
  /**
   * The agent connection as `quillvane doctor` reports it.
   */
  agentsStatus(): Promise<Report> {
    return invoke("agents_status");
  },
  /**
   * What changes often, without running anything: whether agents are on,
   * their cortex, and the servers running now.
   */
  agentsBrief(): Promise<Brief> {
    return invoke("agents_brief");
  },
  /**
   * For the developer panel: the host, which process embeds, and which
   * sessions go through the host.
   */
  engineStatus(): Promise<EngineStatus> {
    return invoke("engine_status");
  },
  /**
   * Makes `path` the cortex agents use and connects Claude Code; then the
   * connection as it is now.
   */
  useCortexForAgents(path: string): Promise<Report> {
    return invoke("use_cortex_for_agents", { path });
  },
  /**
   * Turns agents on or off; then the connection as it is now.
   */
  setAgentsEnabled(on: boolean): Promise<Report> {
    return invoke("set_agents_enabled", { on });
  },
  /**
   * Repairs the connection; then the connection as it is now.
   */
  repairAgents(): Promise<Report> {
    return invoke("repair_agents");
  },
  /**
   * The search model's first download, which the host makes: bytes done
   * and total, or `None` once it is on disk, semantic search is off, or the
   * host can't say.
   */
  searchModelDownload(): Promise<[number, number] | null> {
    return invoke("search_model_download");
  },
  /**
   * Looks for a newer version. With `count` (Settings › General › Updates),
   * the first check of the day also counts this install as one user on its
   * OS that day: one header, nothing else (see quillvane_agents::daily_count).
   */
  updateCheck(count: boolean): Promise<UpdateInfo | null> {
    return invoke("update_check", { count });
  },
  /**
   * Downloads and verifies the update the last check found.
   */
  updateDownload(onProgress: Channel<Progress>): Promise<null> {
    return invoke("update_download", { onProgress });
  },
  /**
   * Installs the downloaded update and starts the new version.
   */
  updateInstall(): Promise<null> {
    return invoke("update_install");
  },
  /**
   * Sends one message; the error is a sentence to show the user.
   */
  sendFeedback(kind: string, message: string, contact: string | null): Promise<null> {
    return invoke("send_feedback", { kind, message, contact });
  },
  /**
   * Your themes, from the themes folder.
   */
  themesList(): Promise<ThemeFile[]> {
    return invoke("themes_list");
  },
  /**
   * Makes `theme`, a theme's file as it is, the one every window uses.
   */
  themeUse(theme: JsonValue): Promise<null> {
    return invoke("theme_use", { theme });
  },
  /**
   * Opens the themes folder in the file manager, making it if it's missing.
   */
  themesReveal(): Promise<null> {
    return invoke("themes_reveal");
  },
};

/**
 * What changes often, without running anything: whether agents are on,
 * their cortex, and the servers running now.
 */
export type Brief = {
  enabled: boolean;
  /**
   * The cortex agents use; none until one is chosen.
   */
  cortex: string | null;
  live: Presence[];
};

/**
 * The background host, `quillvane mcp host`, as `server.json` names it.
 */
export type Engine = {
  url: string;
  pid: number;
  version: string | null;
};

/**
 * One of the hooks setup installs, as found in a settings file.
 */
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

/**
 * A `quillvane` MCP server registered in Claude Code.
 */
export type Registration = {
  scope: Scope;
  project: string | null;
  command: string;
  args: string[];
  /**
   * Through `serve --client`, reading the agent cortex: what setup writes now.
   */
  current: boolean;
  exe_exists: boolean;
  /**
   * The registered binary's version; none when it's missing or too old to say.
   */
  exe_version: string | null;
};

export type Report = {
  /**
   * The `quillvane` this build connects agents to.
   */
  exe: string;
  version: string;
  status: Status;
  /**
   * The agent settings, as `agents.json` has them (none before the first choice).
   */
  agents: AgentSettings | null;
  /**
   * Whether the agent cortex's folder exists.
   */
  cortex_exists: boolean | null;
  /**
   * Whether the `claude` command was found.
   */
  claude_found: boolean;
  /**
   * Claude Code's `quillvane` servers, in detail.
   */
  registrations: Registration[];
  /**
   * Claude Code's hooks from Quillvane, in detail.
   */
  hooks: Hook[];
  /**
   * What each harness has of Quillvane: the memory tools, the hooks.
   */
  harnesses: State[];
  /**
   * Servers running now, for any client.
   */
  live: Presence[];
  /**
   * The engine agents and the app use, while it runs.
   */
  engine: Engine | null;
  problems: Problem[];
};

/**
 * Where Claude Code keeps a server.
 */
export type Scope =
  /**
   * For every project.
   */
  | "user"
  /**
   * For one project.
   */
  | "local";

export type Status =
  /**
   * A harness is connected through `serve`, to an agent cortex that exists.
   */
  | "connected"
  /**
   * Agents are off, and nothing is connected.
   */
  | "off"
  /**
   * Agents are on but no cortex is chosen yet.
   */
  | "no_cortex"
  /**
   * Nothing is connected.
   */
  | "not_connected"
  /**
   * Something is connected the wrong way; `setup claude-code` fixes it.
   */
  | "needs_repair";

export type Harness =
  | "claude-code"
  | "codex"
  | "cursor"
  | "gemini";

/**
 * What one harness has of Quillvane now, as `doctor` reports it.
 */
export type State = {
  harness: Harness;
  name: string;
  installed: boolean;
  /**
   * Its configuration has the memory tools (the `quillvane` server).
   */
  server: boolean;
  /**
   * Its configuration has Quillvane's hooks.
   */
  hooks: boolean;
};

/**
 * A running server, as its file in the run folder describes it.
 */
export type Presence = {
  pid: number;
  /**
   * Who started it: `claude-code`, `ask`, or the name passed to `--agent`.
   */
  client: string;
  /**
   * The client's own name and version, from the MCP handshake.
   */
  client_info: string | null;
  /**
   * This server's version.
   */
  version: string;
  /**
   * The binary running.
   */
  exe: string;
  cortex: string;
  /**
   * The folder the client started it in: its project.
   */
  cwd: string | null;
  started: string;
  /**
   * Last refreshed.
   */
  seen: string;
  /**
   * The last tool call.
   */
  last_call: string | null;
  /**
   * `app` while it passes calls to the host instead of running
   * an engine of its own (decisions 0050, 0073); the name is kept so
   * older apps and trays read it.
   */
  via: string | null;
};

/**
 * What `agents.json` holds.
 */
export type AgentSettings = {
  version: number;
  /**
   * Off: agents get no memory. Setup unregisters them, and a server
   * started anyway serves no tools.
   */
  enabled: boolean;
  /**
   * The cortex every agent session gets; none until one is chosen.
   */
  cortex: string | null;
};

/**
 * What the history list shows of a chat.
 */
export type Summary = {
  id: string;
  title: string;
  /**
   * In ms since the epoch.
   */
  created: number;
  updated: number;
  turns: number;
};

/**
 * A question answered earlier in the chat, as the AI panel keeps it.
 */
export type HistoryTurn = {
  question: string;
  answer: string;
  /**
   * The ids of the notes it cited.
   */
  sources: string[];
};

/**
 * A cortex in the picker.
 */
export type CortexCard = {
  path: string;
  name: string;
  /**
   * The folder is still there.
   */
  exists: boolean;
  /**
   * Open in the app now.
   */
  open: boolean;
  summary: CortexSummary;
  /**
   * Why its index can't be read, as when a newer build migrated it.
   */
  problem: string | null;
};

export type CortexInfo = {
  root: string;
  today: string;
  /**
   * The cortex Settings had, when it couldn't be opened at startup.
   */
  missing: string | null;
  /**
   * Why, when the folder is there but this build can't open it.
   */
  missing_error: string | null;
  /**
   * Claude Code's connection was repaired quietly at startup.
   */
  agents_repaired: boolean;
};

export type ObsidianVault = {
  /**
   * The folder's name, as Obsidian shows it.
   */
  name: string;
  path: string;
  /**
   * When Obsidian last opened it, in ms since the epoch.
   */
  last_opened: number | null;
};

/**
 * How a save went.
 */
export type Saved =
  | "saved"
  /**
   * Not saved: the note on disk is no longer the text the edit started
   * from (`base`), so something else changed it.
   */
  | "changed_on_disk";

export type KeySource =
  | "settings"
  | "env"
  | "none";

export type SettingsView = {
  /**
   * The cortex open now.
   */
  cortex: string;
  recent_cortexes: string[];
  /**
   * As saved: empty when the shell is picked automatically.
   */
  shell: string;
  /**
   * The shell picked when none is chosen.
   */
  default_shell: Shell;
  /**
   * As saved: empty means `default_claude_command`.
   */
  agent_command: string;
  /**
   * What starts Claude Code when no command is saved.
   */
  default_claude_command: string;
  /**
   * As saved: empty means the default.
   */
  ollama_url: string;
  default_ollama_url: string;
  /**
   * Empty when no model writes answers.
   */
  ollama_model: string;
  answer_provider: Provider;
  /**
   * Where the Anthropic key comes from; the key itself stays here.
   */
  anthropic_key: KeySource;
  /**
   * As saved: empty means the default.
   */
  anthropic_model: string;
  default_anthropic_model: string;
  /**
   * Claude models always offered, before the ones the key lists.
   */
  known_anthropic_models: string[];
  /**
   * As saved: empty means `default_claude_command`.
   */
  claude_code_command: string;
  /**
   * Whether that command was found.
   */
  claude_code_found: boolean;
  /**
   * As saved: empty means Claude Code's own default.
   */
  claude_code_model: string;
  /**
   * Whether the AI chat writes answers with these settings.
   */
  answers_on: boolean;
  /**
   * What to call the user; empty until onboarding asks.
   */
  user_name: string;
};

/**
 * For the developer panel: the host, who embeds, and the sessions.
 */
export type EngineStatus = {
  /**
   * The app's process.
   */
  pid: number;
  /**
   * The host agents and the app use; none while it isn't running.
   */
  host: HostView | null;
  /**
   * Who holds the embed lease of the cortex the app shows.
   */
  lease: Lease | null;
  /**
   * The servers running now, with `via: "app"` on those going through
   * the host.
   */
  sessions: Presence[];
};

/**
 * Where the host serves, without its token.
 */
export type HostView = {
  url: string;
  /**
   * Its process.
   */
  pid: number;
  version: string | null;
};

/**
 * The parts of [`Settings`] the Settings panel edits directly.
 */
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

/**
 * Who writes answers in the AI chat.
 */
export type Provider =
  /**
   * A local model through Ollama; nothing leaves the computer.
   */
  | "ollama"
  /**
   * Claude through the Anthropic API, with the user's key.
   */
  | "anthropic"
  /**
   * Claude Code, with the user's Claude login.
   */
  | "claude_code";

export type Opened = {
  id: number;
  shell: Shell;
};

/**
 * The shell a terminal runs, as shown in the pane.
 */
export type Shell = {
  program: string;
  args: string[];
  /**
   * "Git Bash", "bash", "PowerShell"...
   */
  name: string;
};

/**
 * One of your theme files: its id (the file's name) and what it holds.
 */
export type ThemeFile = {
  id: string;
  theme: JsonValue;
};

/**
 * Download progress, sent as chunks arrive.
 */
export type Progress = {
  received: number;
  total: number | null;
};

/**
 * An update the check found, for the toast and Settings › General.
 */
export type UpdateInfo = {
  version: string;
  current: string;
  date: string | null;
};

/**
 * What a cortex holds, read from its index without opening the cortex:
 * for picking one of several.
 */
export type CortexSummary = {
  /**
   * False when the folder has no index yet (never opened in Quillvane);
   * the counts are then zero.
   */
  indexed: boolean;
  /**
   * The user's own notes.
   */
  notes: number;
  memories: number;
  decisions: number;
  facts: number;
  /**
   * Wikilinks between notes, as the graph draws them.
   */
  links: number;
  /**
   * Facts past their review date.
   */
  facts_due: number;
  /**
   * When a note last changed.
   */
  updated: string | null;
};

/**
 * A note as returned to a reader, with its links.
 */
export type NoteView = {
  summary: NoteSummary;
  /**
   * The full file, frontmatter included, exactly as on disk.
   */
  content: string;
  /**
   * Whether the reader may change this note.
   */
  writable: boolean;
  /**
   * Frontmatter tags, then inline `#tags`, as last indexed.
   */
  tags: string[];
  backlinks: NoteSummary[];
  outgoing: NoteSummary[];
};

/**
 * What the Ask bar hears while a question is answered.
 */
export type Event =
  /**
   * What the model is doing: "Searching “house”".
   */
  | {
      kind: "step";
      label: string;
      /**
       * The note the label names, if it names one.
       */
      note: StepNote | null;
    }
  /**
   * The notes it has looked at so far, for the graph.
   */
  | {
      kind: "lit";
      trace: TraceStep[];
    }
  /**
   * The next piece of the answer.
   */
  | {
      kind: "token";
      text: string;
    }
  /**
   * Throw away the text so far: the model was thinking aloud before
   * using a tool.
   */
  | { kind: "discard" }
  /**
   * The notes the answer cites, in the order it first cites them.
   */
  | {
      kind: "sources";
      notes: Source[];
    }
  /**
   * The agent's own session behind the answer (Claude Code's), to
   * continue it elsewhere.
   */
  | ({ kind: "session" } & Session)
  | { kind: "done" }
  | {
      kind: "error";
      message: string;
    };

/**
 * An agent's session an answer came from, such as a Claude Code session.
 */
export type Session = {
  /**
   * Who keeps the session: "Claude Code".
   */
  agent: string;
  id: string;
  /**
   * A command that continues it in a terminal, if there is one.
   */
  resume: string | null;
};

/**
 * A note an answer cites.
 */
export type Source = {
  /**
   * Its number in the answer, from 1.
   */
  n: number;
  note_id: string;
  path: string;
  title: string;
};

/**
 * The note a step reads or follows the links of; the label names it by
 * this stored title.
 */
export type StepNote = {
  path: string;
  title: string;
};

/**
 * One entry of the folder tree shown in the app's left panel.
 */
export type TreeEntry = {
  path: string;
  name: string;
  is_dir: boolean;
  folder: Folder;
  children: TreeEntry[];
};

/**
 * Where a note lives. The three managed folders belong to the memory layer:
 * agents write them, and the app shows them read-only. Everything else is
 * the user's own space, organised however they like.
 */
export type Folder =
  /**
   * Shared working memory written by agents: events, insights, preferences.
   */
  | "memory"
  /**
   * ADRs: key decisions, why they were made, what replaced them.
   */
  | "decisions"
  /**
   * Stable facts, one per note, revalidated over time.
   */
  | "facts"
  /**
   * Images, spreadsheets and other files used in notes. Never indexed as
   * notes; each one is linked from the notes that use it.
   */
  | "assets"
  /**
   * The user's own notes, in any folder they create.
   */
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
  /**
   * The id of the note that replaced this one, when it was superseded.
   */
  superseded_by?: string | null;
  degree: number;
  /**
   * Frontmatter and inline tags, for filtering and coloring by tag.
   */
  tags: string[];
  /**
   * Other names from the frontmatter, for the quick switcher.
   */
  aliases?: string[];
};

/**
 * A note's row in the index, as returned to callers.
 */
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
  /**
   * Keyword relevance (negated BM25, higher is better; 0 if no keyword
   * match).
   */
  keyword: number;
  /**
   * Cosine similarity to the question (0 when semantic search is off or
   * the note was found by keywords alone).
   */
  semantic: number;
  /**
   * Multiplier from folder rules (current facts and decisions rank higher).
   */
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
  /**
   * Ranking score: boosted BM25 for keyword search; for hybrid search,
   * keyword and semantic relevance weighted by [`SEMANTIC_WEIGHT`]. Only
   * comparable within one result list. 0 for a note that follows the
   * hit superseding it.
   */
  score: number;
  /**
   * How relevant the note is, 0..=1, the better of its keyword and
   * semantic relevance. Keyword relevance is boosted BM25 over the best
   * keyword match; semantic relevance places the boosted cosine between
   * the average chunk (0) and the best one (1). Unlike the rank fusion
   * score it falls off sharply once notes stop matching.
   */
  relevance: number;
  breakdown: ScoreBreakdown;
  /**
   * The related terms this note was found by, when the query was
   * expanded; the snippet marks them.
   */
  related_terms?: string[];
};

/**
 * A tag and how many notes carry it.
 */
export type TagCount = {
  tag: string;
  count: number;
};

/**
 * Who holds the embed lease, as the `meta` row says.
 */
export type Lease = {
  /**
   * The holder's process id, to show.
   */
  pid: number;
  /**
   * The engine holding it; a pid can be reused, this can't.
   */
  holder: string;
  /**
   * Unix milliseconds of the last renewal.
   */
  heartbeat: number;
};

/**
 * What a rename or move did: where the note or folder is now, the other
 * notes whose links were rewritten, and how to undo it.
 */
export type Moved = {
  path: string;
  /**
   * Notes whose links now point at the new place, by their paths.
   */
  updated: string[];
  /**
   * Pass to [`Cortex::undo_move`] to put it back; `None` when nothing moved.
   */
  undo: number | null;
};

/**
 * A deleted note in the cortex's `.trash/`.
 */
export type TrashItem = {
  /**
   * Where it is, under `.trash/`.
   */
  path: string;
  /**
   * Where restoring puts it back.
   */
  original: string;
  /**
   * When it was deleted, in seconds since the Unix epoch.
   */
  deleted: number;
};

export type TraceStep = {
  /**
   * The lit note the spark leaves from; `None` means it starts at the
   * question itself.
   */
  from: string | null;
  to: string;
  /**
   * Relevance of `to` relative to the best hit (0..=1); 0 for notes the
   * spark only passes through.
   */
  strength: number;
  /**
   * `to` is on the route to a hit but is not a hit itself.
   */
  via: boolean;
};

/**
 * Calls by one agent, or to one tool.
 */
export type UsageCount = {
  name: string;
  calls: number;
  failed: number;
  /**
   * The last of them, RFC 3339.
   */
  last: string | null;
};

/**
 * One day's calls.
 */
export type UsageDay = {
  /**
   * `YYYY-MM-DD`, local.
   */
  date: string;
  calls: number;
  /**
   * Calls by each agent of [`UsageReport::agents`], in its order.
   */
  agents: number[];
};

/**
 * How agents used a cortex over a range of days.
 */
export type UsageReport = {
  /**
   * How many days it covers, today included.
   */
  days: number;
  /**
   * Its first day, `YYYY-MM-DD`.
   */
  since: string;
  /**
   * Calls in the range.
   */
  total: number;
  /**
   * Calls that came back with an error (not found, access denied…).
   */
  failed: number;
  /**
   * The first call ever logged, RFC 3339.
   */
  first_call: string | null;
  /**
   * The last call in the range.
   */
  last_call: string | null;
  /**
   * Each agent that called, most calls first.
   */
  agents: UsageCount[];
  /**
   * Each tool called, most calls first.
   */
  tools: UsageCount[];
  /**
   * Every day in the range, oldest first, calls or not.
   */
  daily: UsageDay[];
  /**
   * Calls by local hour of the day, 0 to 23.
   */
  hours: number[];
  /**
   * Days in the range with at least one call.
   */
  active_days: number;
  /**
   * Days in a row with calls, up to today (or yesterday, while today
   * has none yet).
   */
  current_streak: number;
  /**
   * The most days in a row with calls in the range.
   */
  longest_streak: number;
};
