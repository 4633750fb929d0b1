// The release notes of every version of the desktop application, newest first. An item is
// written "scope: text" or, without a scope, "text"; text between backticks names code.
import type { NoteItem, Release } from "./version";

type Raw = [version: string, date: string, features: string[], fixes: string[], perf: string[]];

const RAW: Raw[] = [
  ["0.9.1", "2026-12-01", [
    "a new icon, a line of thought ending in a lime node, and a handwritten wordmark",
    "settings: six themes to choose from, and your own theme files in the themes folder",
    "the workspace remembers its panes and tabs for each cortex",
    "a command palette that finds every action, with its shortcut",
    "What's new shows the notes of the versions you haven't seen",
  ], [
    "the cortex picker no longer flickers while a cortex opens",
    "editor: a note renamed elsewhere keeps its tab",
    "`quillvane doctor` names the settings file it could not read",
  ], []],
  ["0.9.0", "2026-11-18", [
    "the desktop app starts the shared host itself and waits for it",
    "ask: answers stream word by word, with the notes they used",
    "ask: keep an answer as a memory linked to its sources",
    "graph: notes an answer touched light up along their links",
    "terminal: open Claude Code in a pane beside your notes",
    "settings: choose Ollama, the Anthropic API or Claude Code for answers",
    "the title bar shows which cortex agents use and how many sessions run",
    "onboarding asks your name and which notes to open",
  ], [
    "search: snippets no longer cut a word in half",
    "editor: undo after a paste restores the selection",
    "graph: labels stay readable on light themes",
    "a cortex on a network drive opens again",
    "mcp: `write_memory` keeps the title's capital letters in the file name",
    "the tray's quick note keeps its text when the window loses focus",
    "dictation: a missing microphone is reported once, not on every attempt",
    "terminal: resizing a pane no longer garbles the last line",
  ], []],
  ["0.8.9", "2026-11-16", [
    "editor: callouts, math and diagrams in live preview",
    "editor: a block menu behind / at the start of a line",
    "editor: embedded notes open in place",
    "editor: properties as a panel above the text",
    "search: filters for folder, tag, status and date",
    "search: bookmarks of notes and headings",
    "the calendar shows daily notes by month or week",
    "daily notes with their own template and date format",
    "templates with `{{title}}`, `{{date}}` and `{{time}}`",
    "graph: group notes by tag or type",
    "graph: a local graph around the note you read",
    "the inspector shows a note's links, tags and history",
  ], [
    "editor: the hidden title line no longer moves the cursor",
    "search: a query of one letter no longer freezes the sidebar",
    "graph: the 3-D view keeps its camera after a refresh",
  ], [
    "graph: layouts of 10,000 notes settle in under a second on a background worker",
  ]],
  ["0.8.8", "2026-11-12", [
    "the trash lists deleted notes with where they came from",
    "undo a move or rename with one click in the notice",
    "drag notes between folders in the explorer",
    "core: links are rewritten when a note moves",
  ], [
    "explorer: renaming a folder keeps it open",
    "explorer: F2 renames the selected note",
    "core: a note with Windows line ends keeps them when saved",
    "mcp: `append_to_note` no longer doubles a blank line",
    "search: deleted notes leave the results at once",
    "the dashboard's streak counts today",
    "settings: the shell field accepts paths with spaces",
  ], []],
  ["0.8.7", "2026-11-10", ["facts due for a recheck have their own tab"], ["core: a fact's review date survives a rename"], []],
  ["0.8.6", "2026-11-09", [
    "the dashboard: notes by type, agent activity and facts due",
    "cortex insights: what agents wrote this week",
    "usage by agent and by tool over 30 days",
    "a heat map of the hours agents work",
    "open the dashboard from the activity bar",
    "graph: cards about the cortex beside the graph",
  ], [], []],
  ["0.8.5", "2026-11-07", [
    "dictation: speak a quick note from the tray",
    "dictation: speak into the editor",
    "dictation: the speech model downloads once and stays on this computer",
    "the tray shows which cortex agents use",
    "the tray's pill shows dictation's level",
    "quick notes land in the cortex you choose",
    "Ctrl+Alt+N opens a quick note anywhere",
    "Ctrl+Alt+M starts a quick note with dictation",
    "settings: choose the speech model",
    "the tray follows the app's theme",
    "the tray opens the app where you left it",
    "send feedback from the app",
  ], [
    "dictation: the first words are no longer lost",
    "the tray starts once, even when asked twice",
  ], []],
  ["0.8.4", "2026-11-01", [], [], []],
  ["0.8.3", "2026-11-01", ["settings: a keyboard shortcuts tab", "zoom the window with Ctrl+plus and Ctrl+minus"], [], []],
  ["0.8.2", "2026-10-31", [
    "ask: chats are saved in the cortex",
    "ask: continue an earlier chat",
    "ask: sources are numbered as the answer cites them",
    "ask: see which notes the answer read",
    "ask: Claude Code can write answers",
    "ask: resume a Claude Code session in a terminal",
    "ask: cancel an answer while it is written",
    "ask: copy an answer as Markdown",
  ], [], []],
  ["0.8.1", "2026-10-31", [
    "settings: an Anthropic API key kept in the system keychain",
    "settings: pick the Claude model",
    "settings: pick the Ollama model",
    "settings: the Ollama address",
    "settings: your name",
    "settings: the terminal's shell",
    "settings: the command that starts Claude Code",
    "settings: turn answers off",
  ], ["settings: the API key field no longer shows the key"], []],
  ["0.8.0", "2026-10-31", [
    "ask your memory from the sidebar",
    "answers cite the notes they come from",
    "ask: answers search and read notes as they go",
    "ask: follow links between notes",
  ], [], []],
  ["0.7.1", "2026-10-30", [
    "terminal: panes beside your notes",
    "terminal: opens in the cortex folder",
    "terminal: Ctrl+backquote opens one",
    "terminal: tabs can move between panes",
    "split panes right or down",
    "drag tabs between panes",
    "close tabs to the left, to the right or all others",
  ], ["terminal: the shell exits when its tab closes"], []],
  ["0.7.0", "2026-10-29", ["agents: connect Claude Code from the app"], [], []],
  ["0.6.3", "2026-10-28", [
    "agents: turn agent memory on and off",
    "agents: choose the cortex agents use",
    "agents: see the sessions running now",
    "agents: repair Claude Code's connection",
    "agents: details of what needs repair",
  ], ["agents: a cortex path with spaces connects"], []],
  ["0.6.2", "2026-10-28", ["switch between cortexes from the title bar", "cortexes you opened before are listed with their counts"], [], []],
  ["0.6.1", "2026-10-28", [], [
    "core: the index rebuilds after a crash",
    "core: a note saved twice at once keeps the last text",
    "search: accents match their plain letters",
    "mcp: the host restarts after an update",
    "mcp: a session survives the host's restart",
    "core: file names keep their case",
  ], ["search: keyword search answers in a third of the time"]],
  ["0.6.0", "2026-10-22", [
    "search: by meaning as well as by keyword",
    "search: the search model downloads once in the background",
    "search: results show the heading they come from",
    "search: matched words are marked",
    "mcp: `search_memory` ranks by meaning too",
    "mcp: `related` finds notes near a note",
  ], [], []],
  ["0.5.1", "2026-10-22", [
    "graph: a 3-D view",
    "graph: colour notes by type or tag",
    "graph: hide notes without links",
    "graph: search highlights matching notes",
    "graph: double-click opens a note",
  ], [
    "graph: zooming no longer jumps",
    "graph: a deleted note leaves the graph",
    "graph: links to renamed notes follow them",
  ], []],
  ["0.5.0", "2026-10-22", ["graph: every note as a point of light", "graph: links as lines between them", "graph: the graph follows changes as they happen"], [], []],
  ["0.4.0", "2026-10-20", ["the quick switcher finds a note by title with Ctrl+O"], ["explorer: folders sort before notes"], []],
  ["0.3.1", "2026-10-20", [], [], []],
  ["0.3.0", "2026-10-20", [
    "editor: live preview of Markdown",
    "editor: wikilinks with completion",
    "editor: backlinks under each note",
    "editor: find and replace",
    "editor: source mode",
    "editor: tables",
    "editor: images from the assets folder",
    "editor: paste an image to keep it in assets",
    "editor: notes by agents are read-only",
  ], [
    "editor: saving never overwrites a change made elsewhere",
    "editor: the cursor stays put after a save",
    "explorer: new notes appear at once",
  ], []],
  ["0.2.0", "2026-10-14", ["the explorer shows your folders and the agents' folders"], [], []],
  ["0.1.0", "2026-10-14", [
    "core: a cortex is a folder of Markdown notes",
    "core: notes keep YAML front matter",
    "core: an index for search inside the cortex",
    "mcp: agents read and write memory over MCP",
    "mcp: `wake_up` briefs a new session",
    "mcp: `write_memory`, `record_decision` and `add_fact`",
    "mcp: facts carry a review date",
    "decisions can supersede earlier ones",
    "the desktop app opens your cortex",
    "the editor saves notes as plain Markdown",
  ], [], []],
];

const SCOPES = new Set(["core", "mcp", "editor", "graph", "search", "settings", "ask", "dictation", "terminal"]);

function item(raw: string): NoteItem {
  const colon = raw.indexOf(": ");
  const scope = colon > 0 ? raw.slice(0, colon) : "";
  return SCOPES.has(scope) ? { scope, text: raw.slice(colon + 2) } : { scope: null, text: raw };
}

export const RELEASE_NOTES: Release[] = RAW.map(([version, date, features, fixes, perf]) => ({
  version,
  date,
  features: features.map(item),
  fixes: fixes.map(item),
  perf: perf.map(item),
}));

export const CHANGELOG_URL = "https://quillvane.app/changelog";
