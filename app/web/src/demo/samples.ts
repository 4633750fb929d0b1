// The demo cortex: notes that introduce the product and link to one another. "{{yesterday}}" and
// "{{3 hours ago}}" are filled in when the demo loads.

const root = (title: string, tags: string[], body: string) => `---\ntags: [${tags.join(", ")}]\n---\n# ${title}\n\n${body}\n`;

const decision = (n: number, title: string, status: string, body: string, extra = "") =>
  [`decisions/000${n}-${title.toLowerCase().replace(/[^a-z0-9]+/g, "-")}.md`,
    `---\ntitle: ${title}\nstatus: ${status}\ndate: 2026-10-${String(10 + n).padStart(2, "0")}\n${extra}---\n# ${title}\n\n${body}\n`] as [string, string];

const memory = (name: string, kind: string, title: string, body: string) =>
  [`memory/${name}.md`, `---\nkind: ${kind}\ncreated: {{3 hours ago}}\nsource: agent:claude-code\n---\n# ${title}\n\n${body}\n`] as [string, string];

const fact = (name: string, title: string, body: string) =>
  [`facts/${name}.md`,
    `---\ntitle: ${title}\nstatus: active\nsource_ref: README.md\nverified: {{yesterday}}\nreview_every: 180d\n---\n# ${title}\n\n${body}\n`] as [string, string];

export const SAMPLE_NOTES: [string, string][] = [
  ["Welcome.md", root("Welcome", ["start"], "This is a demo cortex: a folder of Markdown notes that you and your agents share.\n\nStart with [[What is a cortex]], then try [[The quick switcher]] and [[The command palette]]. Everything resets when the page reloads.")],
  ["What is a cortex.md", root("What is a cortex", ["start", "concepts"], "A cortex is a folder of notes with YAML front matter. Agents write into [[Memories]], [[Decisions]] and [[Facts]]; your own notes live beside them.\n\nSee also [[How search works]].")],
  ["Memories.md", root("Memories", ["concepts"], "Memories are what agents learn while they work: how-tos, preferences, events and insights. They live in `memory/`.\n\nRelated: [[Agents and memory]].")],
  ["Decisions.md", root("Decisions", ["concepts"], "Decision records say what was chosen and why. A newer decision can supersede an older one.\n\nRelated: [[Use SQLite for the index]].")],
  ["Facts.md", root("Facts", ["concepts"], "Facts are short claims with a source and a review date, so they can be checked again. See [[Facts due for a recheck]].")],
  ["Agents and memory.md", root("Agents and memory", ["agents"], "Coding agents reach the cortex as MCP tools. A new session gets a briefing; a finished turn gets a reminder to save what it learned.\n\nRelated: [[Connecting Claude Code]], [[Memories]].")],
  ["Connecting Claude Code.md", root("Connecting Claude Code", ["agents", "setup"], "The cortex button in the title bar shows whether Claude Code is connected. Turn agent memory on, or repair the connection, from there.\n\nRelated: [[Agents and memory]].")],
  ["How search works.md", root("How search works", ["search"], "Search finds notes by keyword and by meaning. The #search results show the heading each match sits under.\n\nRelated: [[The quick switcher]], [[Search filters]].")],
  ["Search filters.md", root("Search filters", ["search"], "Filters narrow a search by folder, tag, status or date: `tag:project`, `folder:memory`, `status:active`.\n\nBack to [[How search works]].")],
  ["The quick switcher.md", root("The quick switcher", ["navigation"], "Press Ctrl+O and type a few letters of a title. Enter opens the note, Ctrl+Enter opens it beside, Shift+Enter creates a note with that title.\n\nRelated: [[The command palette]].")],
  ["The command palette.md", root("The command palette", ["navigation"], "Press Ctrl+P for every command, with its shortcut. Commands you use often come first.\n\nRelated: [[Keyboard first]].")],
  ["Keyboard first.md", root("Keyboard first", ["navigation"], "Every action works without the mouse: panes split with Ctrl+\\, the graph toggles with Ctrl+G, the cortex picker opens with Ctrl+Shift+O.\n\nRelated: [[Panes and tabs]].")],
  ["Panes and tabs.md", root("Panes and tabs", ["workspace"], "The workspace is a set of panes, each a strip of tabs. Drag a tab to another pane's edge to split it. The layout is kept for each cortex.\n\nRelated: [[The memory graph]].")],
  ["The memory graph.md", root("The memory graph", ["graph"], "The graph shows every note as a point and every link as a line. Notes an answer used light up.\n\nRelated: [[Panes and tabs]], [[Asking your memory]].")],
  ["Asking your memory.md", root("Asking your memory", ["ask"], "Ask a question in the AI chat; the answer searches and reads your notes and cites them. The demo has no model, so it only shows how.\n\nRelated: [[The memory graph]].")],
  ["Themes.md", root("Themes", ["settings"], "Six themes come built in: Dark, Light, Human, Cosmic, Grove and Aegean. Your own theme files go in the themes folder.\n\nRelated: [[Settings]].")],
  ["Settings.md", root("Settings", ["settings"], "Settings hold the look, the answer model, the terminal's shell and the agents. Open them with Ctrl+,.\n\nRelated: [[Themes]].")],
  ["Daily notes.md", root("Daily notes", ["notes"], "A daily note per day, made from a template. The calendar shows which days have one.\n\nRelated: [[Templates]].")],
  ["Templates.md", root("Templates", ["notes"], "Notes in the Templates folder are templates, with `{{title}}`, `{{date}}` and `{{time}}` placeholders.\n\nRelated: [[Daily notes]].")],
  ["Facts due for a recheck.md", root("Facts due for a recheck", ["facts"], "Facts past their review date are listed together, so someone can check them again. Back to [[Facts]].")],
  ["Plain Markdown.md", root("Plain Markdown", ["concepts"], "Every note is a plain Markdown file. Obsidian and any editor keep working on the same files.\n\nRelated: [[What is a cortex]].")],
  ["Project Atlas.md", root("Project Atlas", ["project/atlas"], "A sample project: a map of the team's services. The #project/atlas notes link here.\n\nRelated: [[Atlas launch plan]].")],
  ["Atlas launch plan.md", root("Atlas launch plan", ["project/atlas", "plan"], "1. Import the service list\n2. Link each service to its owner\n3. Review the facts about deployments\n\nBack to [[Project Atlas]].")],
  ...[
    decision(0, "Keep notes as Markdown files", "accepted", "Notes stay plain files so that people and other tools can read them. See [[Plain Markdown]]."),
    decision(1, "Use SQLite for the index", "accepted", "The index is a SQLite file inside the cortex, rebuilt from the notes when needed."),
    decision(2, "One host per machine", "superseded", "Each agent session started its own engine.", "superseded_by: decisions/0003-share-one-host-between-sessions.md\nvalid_to: 2026-10-13\n"),
    decision(3, "Share one host between sessions", "accepted", "Sessions join one loopback host, so the index has one writer.", "supersedes: 0002\n"),
    decision(4, "Search by keyword only", "superseded", "Keyword search alone kept the first version small.", "superseded_by: decisions/0005-add-search-by-meaning.md\nvalid_to: 2026-10-22\n"),
    decision(5, "Add search by meaning", "accepted", "A local embedding model adds search by meaning beside keywords.", "supersedes: 0004\n"),
    decision(6, "Agents write only their own folders", "accepted", "Agents write memory, decisions and facts; people's notes stay theirs."),
    decision(7, "Facts carry a review date", "accepted", "A fact is checked again after its review period. See [[Facts]]."),
    decision(8, "Themes are plain JSON files", "accepted", "A theme is a small JSON file in the themes folder. See [[Themes]]."),
  ],
  fact("host-port", "The host listens on loopback only", "The shared host binds 127.0.0.1 on a port the system chooses."),
  fact("note-format", "Notes have YAML front matter", "Every note begins with a YAML block between two lines of three dashes."),
  memory("build-the-app", "howto", "How to build the desktop app", "Run the set-up script once, then build with CMake and Ninja. Learned while setting up [[Project Atlas]]."),
  memory("prefers-short-notes", "preference", "The user prefers short notes", "Keep memories to a few lines; link instead of repeating."),
  memory("atlas-kickoff", "event", "Atlas kick-off", "The team agreed on the [[Atlas launch plan]]."),
  memory("links-beat-folders", "insight", "Links beat folders", "Notes found through links are reused more than notes found through folders. See [[The memory graph]]."),
];

// Local date "YYYY-MM-DD" of a time.
export function localDate(d: Date): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

export function loadSamples(now: Date): Map<string, string> {
  const yesterday = localDate(new Date(now.getTime() - 86_400_000));
  const hoursAgo = new Date(now.getTime() - 3 * 3_600_000).toISOString().replace(/\.\d{3}Z$/, "Z");
  const notes = new Map<string, string>();
  for (const [path, text] of SAMPLE_NOTES) {
    notes.set(path, text.replace(/\r\n?/g, "\n").replaceAll("{{yesterday}}", yesterday).replaceAll("{{3 hours ago}}", hoursAgo));
  }
  return notes;
}
