// The browser demo back end: an in-memory cortex filled with sample notes that answers the
// facade's calls with records of the application's shapes, so every view works in a plain
// browser. Nothing persists: a reload starts from the samples again.
import { sha256Hex } from "../bridge/digest";
import { shellQuote } from "../lib/shellQuote";
import { inlineTags } from "../lib/tags";
import { lastTrace, subscribe as subscribeGraph, type GraphEvent } from "../lib/graphEvents";
import type * as R from "../bridge/native";
import { generatedGraph, generatedUsage } from "./generate";
import { loadSamples, localDate } from "./samples";

const MANAGED = ["memory", "decisions", "facts"];
const now = () => new Date();

const params = typeof location === "undefined" ? new URLSearchParams() : new URLSearchParams(location.search);
const site = params.has("site");
const cortexName = site ? "Atlas" : "demo";
const extraNodes = Number(params.get("nodes")) > 0 ? Math.max(10, Number(params.get("nodes"))) : 0;
const fillerNotes = Number(params.get("notes")) > 0 ? Number(params.get("notes")) : 0;
// The filler notes a folder holds at most (long folders for the explorer's tests).
const fillerPerFolder = Number(params.get("per")) > 0 ? Number(params.get("per")) : 50;

// --- State -------------------------------------------------------------------------------

const notes = loadSamples(now());
const assets = new Map<string, Uint8Array>();
const folders = new Set<string>();
const trash = new Map<string, { text: string; deleted: number }>();
const chats = new Map<string, R.JsonValue>();
const prefs = new Map<string, R.JsonValue>();
const overrides: Partial<R.SettingsView> = {};
let userName = site ? "Sam" : "";
// The agents' side: whether memory is on and with which cortex, whether Claude Code is on this
// computer, registered, and registered the way set-up writes now.
const agents = { enabled: true, cortex: cortexName as string | null, claudeFound: true, connected: true, outdated: false };
// The Anthropic key the demo keeps in place of the keychain; never handed back.
let anthropicKey = "";
const ollamaListed = ["qwen3:8b", "llama3.2:3b"];
// Commands whose next call fails with a sentence (browser tests set them).
const failures = new Map<string, string>();
// Whether the demo's agents have ever called the cortex (browser tests turn them off).
let agentsCalled = true;
// Whether answers without a model carry only their sources, as in the application.
let needModel = false;
type Move = { id: number; files: [string, string][]; edits: { path: string; before: string; after: string }[] };
let lastMove: Move | null = null;
let moveCounter = 1;

const FILLER_TOPICS = ["Atlas", "Orion", "Research", "Ops", "Reading"];
for (let i = 0; i < fillerNotes; i++) {
  const topic = FILLER_TOPICS[i % FILLER_TOPICS.length];
  notes.set(`Notes/${topic.toLowerCase()}/${Math.floor(i / fillerPerFolder)}/${topic} note ${i}.md`, `# ${topic} note ${i}\n\nFiller for profiling. See [[${topic} note ${Math.max(0, i - 1)}]].\n`);
}

// --- Helpers -----------------------------------------------------------------------------

const clone = <T>(v: T): T => (v === undefined ? v : structuredClone(v));
const fail = (message: string): never => {
  throw message;
};
const done = <T>(v: T): Promise<T> => Promise.resolve(v);

export function folderKind(path: string): R.Folder {
  const first = path.split("/")[0];
  return (MANAGED.includes(first) ? first : "user") as R.Folder;
}

function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1).replace(/\.md$/, "");
}

function dirOf(path: string): string {
  const i = path.lastIndexOf("/");
  return i < 0 ? "" : path.slice(0, i);
}

function join(dir: string, name: string): string {
  return dir ? `${dir}/${name}` : name;
}

function frontMatter(text: string): { lines: Map<string, string>; block: string; body: string } {
  const lines = new Map<string, string>();
  const m = /^---\n([\s\S]*?)\n---\n?/.exec(text);
  if (!m) return { lines, block: "", body: text };
  for (const line of m[1].split("\n")) {
    const kv = /^([A-Za-z_][\w-]*):\s*(.*)$/.exec(line);
    if (kv) lines.set(kv[1], kv[2].trim());
  }
  return { lines, block: m[0], body: text.slice(m[0].length) };
}

function heading(text: string): string | undefined {
  return /^# (.+)$/m.exec(frontMatter(text).body)?.[1].trim();
}

function summary(path: string): R.NoteSummary {
  const text = notes.get(path) ?? "";
  const fm = frontMatter(text).lines;
  const get = (k: string) => fm.get(k) || null;
  return {
    id: fm.get("id") || path,
    path,
    title: heading(text) ?? baseName(path),
    folder: folderKind(path),
    kind: get("kind"),
    status: get("status"),
    source: get("source"),
    created: get("created"),
    updated: get("updated"),
    review_due: path.startsWith("facts/") ? reviewDue(fm) : null,
  };
}

// When a fact comes up for a recheck: its own review_due, else its verified date plus its
// review_every days.
function reviewDue(fm: Map<string, string>): string | null {
  const own = fm.get("review_due");
  if (own) return own.slice(0, 10);
  const verified = /^(\d{4})-(\d{2})-(\d{2})/.exec(fm.get("verified") ?? "");
  const every = /^(\d+)d$/.exec(fm.get("review_every") ?? "");
  if (!verified || !every) return null;
  return localDate(new Date(+verified[1], +verified[2] - 1, +verified[3] + Number(every[1])));
}

// The facts past their review date that are not ended.
function factsDue(): R.NoteSummary[] {
  const today = localDate(now());
  return [...notes.keys()]
    .map(summary)
    .filter((s) => s.folder === "facts" && s.review_due !== null && s.review_due < today && !["retired", "superseded", "deprecated"].includes(s.status ?? ""));
}

export function cleanName(name: string): string {
  let s = name.replace(/[/\\:*?"<>|\u0000-\u001f\u007f]/g, " ").replace(/\s+/g, " ");
  s = s.replace(/^\.+/, "").slice(0, 100);
  return s.replace(/[. ]+$/, "");
}

function freeName(dir: string, name: string, self?: string): { path: string; n: number } {
  let path = join(dir, `${name}.md`);
  let n = 0;
  while (notes.has(path) && path !== self) {
    n += 1;
    path = join(dir, `${name} (${n}).md`);
  }
  return { path, n };
}

function tagsOf(text: string): string[] {
  const { lines, block, body } = frontMatter(text);
  const out: string[] = [];
  const inline = lines.get("tags");
  if (inline && inline.startsWith("[")) out.push(...inline.slice(1, -1).split(","));
  else if (block) {
    const list = /^tags:\s*\n((?:\s*- .*\n?)+)/m.exec(block);
    if (list) out.push(...list[1].split("\n").map((l) => l.replace(/^\s*- /, "")));
  }
  out.push(...inlineTags(body));
  return [...new Set(out.map((t) => t.trim()).filter(Boolean))];
}

function wikilinks(text: string): string[] {
  return [...text.matchAll(/!?\[\[([^\]|#]+)(?:[#|][^\]]*)?\]\]/g)].map((m) => m[1].trim());
}

function findByTarget(target: string): string | undefined {
  const t = target.toLowerCase();
  for (const path of notes.keys()) {
    if (path.slice(0, -3).toLowerCase() === t || baseName(path).toLowerCase() === t) return path;
  }
  for (const path of notes.keys()) if (summary(path).title.toLowerCase() === t) return path;
  return undefined;
}

// --- The tree ------------------------------------------------------------------------------

function tree(): R.TreeEntry[] {
  const top: R.TreeEntry[] = [];
  const dirs = new Map<string, R.TreeEntry>();
  const dir = (path: string): R.TreeEntry[] => {
    if (path === "") return top;
    let e = dirs.get(path);
    if (!e) {
      e = { path, name: baseName(path), is_dir: true, folder: folderKind(path), children: [] };
      dirs.set(path, e);
      dir(dirOf(path)).push(e);
    }
    return e.children;
  };
  for (const f of ["memory", "decisions", "facts", ...folders]) dir(f);
  for (const path of notes.keys()) dir(dirOf(path)).push({ path, name: path.slice(path.lastIndexOf("/") + 1), is_dir: false, folder: folderKind(path), children: [] });
  if (assets.size > 0) {
    const list = dir("assets");
    for (const path of assets.keys()) list.push({ path, name: baseName(path), is_dir: false, folder: "assets", children: [] });
  }
  const sort = (list: R.TreeEntry[]) => {
    list.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    list.forEach((e) => sort(e.children));
  };
  sort(top);
  return top;
}

// --- The graph and search ------------------------------------------------------------------

function noteGraph(): R.Graph {
  const nodes: R.GraphNode[] = [];
  const edges: R.GraphEdge[] = [];
  const degree = new Map<string, number>();
  const idOf = new Map<string, string>();
  for (const path of notes.keys()) idOf.set(path, summary(path).id);
  for (const path of assets.keys()) idOf.set(path, `asset:${path}`);
  const link = (a: string, b: string) => {
    edges.push({ source: a, target: b });
    degree.set(a, (degree.get(a) ?? 0) + 1);
    degree.set(b, (degree.get(b) ?? 0) + 1);
  };
  for (const [path, text] of notes) {
    const from = idOf.get(path)!;
    for (const t of wikilinks(text)) {
      const to = findByTarget(t);
      if (to && to !== path) link(from, idOf.get(to)!);
    }
    for (const m of text.matchAll(/\]\((assets\/[^)\s]+)\)/g)) if (assets.has(m[1])) link(from, idOf.get(m[1])!);
  }
  for (const path of notes.keys()) {
    const s = summary(path);
    const fm = frontMatter(notes.get(path)!).lines;
    nodes.push({ id: s.id, title: s.title, path, folder: s.folder, status: s.status, superseded_by: fm.get("superseded_by") || null, degree: 0, tags: tagsOf(notes.get(path)!) });
  }
  for (const path of assets.keys()) nodes.push({ id: `asset:${path}`, title: baseName(path), path, folder: "assets", status: null, superseded_by: null, degree: 0, tags: [] });
  for (const n of nodes) n.degree = degree.get(n.id) ?? 0;
  if (extraNodes) {
    const g = generatedGraph(extraNodes);
    nodes.push(...g.nodes);
    edges.push(...g.edges);
  }
  return { nodes, edges };
}

function search(query: string, k = 20): R.SearchHit[] {
  const words = query.toLowerCase().split(/\W+/u).filter((w) => w.length > 1);
  if (words.length === 0) return [];
  const hits: R.SearchHit[] = [];
  for (const [path, text] of notes) {
    const body = frontMatter(text).body;
    const lower = body.toLowerCase();
    const found = words.filter((w) => lower.includes(w));
    if (found.length === 0) continue;
    const first = Math.min(...found.map((w) => lower.indexOf(w)));
    const lineStart = body.lastIndexOf("\n", first - 1) + 1;
    const start = Math.max(lineStart, first - 60);
    const lineEnd = body.indexOf("\n", first);
    let snippet = body.slice(start, Math.min(start + 160, lineEnd < 0 ? body.length : lineEnd));
    for (const w of found) snippet = snippet.replace(new RegExp(w.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), "gi"), (m) => `\u0002${m}\u0003`);
    if (start > lineStart) snippet = "…" + snippet;
    const s = summary(path);
    const above = [...body.slice(0, first).matchAll(/^#{1,6} (.+)$/gm)].pop()?.[1];
    const headings = [s.title, ...(above && above !== s.title ? [above] : [])];
    hits.push({
      note_id: s.id, path, title: s.title, folder: s.folder, status: s.status,
      heading_path: headings.join(" › "), snippet, score: found.length, relevance: found.length / words.length,
      breakdown: { keyword: found.length, semantic: 0, boost: 0 },
    });
  }
  if (extraNodes) hits.push(...generatedGraph(extraNodes).search(query));
  hits.sort((a, b) => b.score - a.score);
  return hits.slice(0, k);
}

// --- Moves ---------------------------------------------------------------------------------

function rewriteLinks(files: [string, string][]): { path: string; before: string; after: string }[] {
  const edits: { path: string; before: string; after: string }[] = [];
  for (const [path, text] of notes) {
    const after = text.replace(/(!?\[\[)([^\]|#]+)/g, (whole, open: string, target: string) => {
      const t = target.trim().toLowerCase();
      for (const [from, to] of files) {
        if (t.includes("/") && t === from.slice(0, -3).toLowerCase()) return open + to.slice(0, -3);
        if (!t.includes("/") && t === baseName(from).toLowerCase() && baseName(from) !== baseName(to)) return open + baseName(to);
      }
      return whole;
    });
    if (after !== text) {
      notes.set(path, after);
      edits.push({ path, before: text, after });
    }
  }
  return edits;
}

function applyMove(files: [string, string][], folderMoves: [string, string][] = [], extraEdits: Move["edits"] = []): R.Moved {
  for (const [from, to] of files) {
    const text = notes.get(from)!;
    notes.delete(from);
    notes.set(to, text);
  }
  for (const [from, to] of folderMoves) {
    for (const f of [...folders]) {
      if (f === from || f.startsWith(from + "/")) {
        folders.delete(f);
        folders.add(to + f.slice(from.length));
      }
    }
  }
  const edits = [...extraEdits, ...rewriteLinks(files)];
  const id = moveCounter++;
  lastMove = { id, files, edits };
  const movedTo = new Set(files.map(([, to]) => to));
  const updated = [...new Set(edits.map((e) => e.path).filter((p) => !movedTo.has(p)))];
  return { path: "", updated, undo: id };
}

function movePath(path: string, to: string): R.Moved {
  const isFolder = !notes.has(path);
  const managed = (p: string) => MANAGED.includes(p.split("/")[0]);
  if (managed(path) || managed(to) || path.split("/")[0] === "assets") fail("memory/, decisions/ and facts/ are managed by your agents");
  if (isFolder && (to === path || to.startsWith(path + "/"))) fail("a folder can't go inside itself");
  const name = path.slice(path.lastIndexOf("/") + 1);
  const target = join(to, name);
  if (target === path) return { path, updated: [], undo: null };
  const taken = notes.has(target) || folders.has(target) || [...notes.keys()].some((p) => p.startsWith(target + "/"));
  if (taken) fail(`${name} already exists in ${to || "the cortex"}`);
  if (!isFolder) return { ...applyMove([[path, target]]), path: target };
  const files = [...notes.keys()].filter((p) => p.startsWith(path + "/")).map((p) => [p, target + p.slice(path.length)] as [string, string]);
  return { ...applyMove(files, [[path, target]]), path: target };
}

function renameToTitle(path: string, before?: string): R.Moved {
  const text = notes.get(path) ?? fail(`${path} not found`);
  const name = cleanName(summary(path).title);
  const free = name ? freeName(dirOf(path), name, path).path : path;
  if (!name || free === path) return { path, updated: [], undo: null };
  const oldHeading = before ?? text.replace(/^# .+$/m, `# ${baseName(path)}`);
  return { ...applyMove([[path, free]], [], [{ path: free, before: oldHeading, after: text }]), path: free };
}

// --- Records ---------------------------------------------------------------------------------

function settingsView(): R.SettingsView {
  const view: R.SettingsView = {
    cortex: cortexName,
    recent_cortexes: [cortexName],
    shell: "",
    default_shell: { program: "bash", args: [], name: "bash" },
    agent_command: "",
    default_claude_command: "claude",
    ollama_url: "",
    default_ollama_url: "http://127.0.0.1:11434",
    ollama_model: "",
    answer_provider: "ollama",
    anthropic_key: "none",
    anthropic_model: "",
    default_anthropic_model: "claude-sonnet-4-5",
    known_anthropic_models: ["claude-sonnet-4-5", "claude-opus-4-1", "claude-haiku-4-5"],
    claude_code_command: "claude",
    claude_code_found: false,
    claude_code_model: "",
    answers_on: false,
    ...overrides,
    user_name: userName,
  };
  if (!("anthropic_key" in overrides)) view.anthropic_key = anthropicKey ? "settings" : "none";
  if (!("answers_on" in overrides))
    view.answers_on = view.answer_provider === "ollama" ? !!view.ollama_model : view.answer_provider === "anthropic" ? view.anthropic_key !== "none" : view.claude_code_found;
  return view;
}

function agentStatus(): R.Status {
  if (!agents.enabled) return "off";
  if (!agents.cortex) return "no_cortex";
  if (!agents.connected) return "not_connected";
  return agents.outdated ? "needs_repair" : "connected";
}

const PROBLEMS: Partial<Record<R.Status, R.Problem[]>> = {
  not_connected: [{ message: "Claude Code doesn't have Quillvane's memory tools.", fix: "quillvane setup claude-code" }],
  needs_repair: [{ message: "Claude Code starts an older quillvane.", fix: "quillvane setup claude-code" }],
};

function report(): R.Report {
  const status = agentStatus();
  const harness = (harness: R.Harness, name: string, installed: boolean): R.State => ({
    harness, name, installed, server: installed && agents.enabled, hooks: installed && agents.enabled,
  });
  return {
    exe: "quillvane",
    version: "demo",
    status,
    agents: { version: 1, enabled: agents.enabled, cortex: agents.cortex },
    cortex_exists: agents.cortex ? true : null,
    claude_found: agents.claudeFound,
    registrations: [],
    hooks: [],
    harnesses: [harness("claude-code", "Claude Code", true), harness("codex", "Codex", false), harness("cursor", "Cursor", false), harness("gemini", "Gemini CLI", false)],
    live: [],
    engine: null,
    problems: PROBLEMS[status] ?? [],
  };
}

// What set-up prints, as the application's connect returns it.
export function setupSummary(outcome: { off: true } | { cortex: string; program: string; settingsFile: string; registered: boolean }): string {
  if ("off" in outcome) return "Agents are off: Claude Code is disconnected from Quillvane.";
  const row = (label: string, value: string) => `  ${label.padEnd(13)}${value}\n`;
  const server = outcome.registered
    ? row("MCP server", `quillvane -> ${outcome.program} mcp serve --client claude-code`)
    : row("MCP server", "`claude` wasn't found on PATH; register it yourself:") + `${" ".repeat(15)}claude mcp add quillvane --scope user -- ${shellQuote(outcome.program)} mcp serve --client claude-code\n`;
  return (
    "Connected Claude Code, in every project, to Quillvane\n" +
    row("agent cortex", outcome.cortex) +
    server +
    row("hooks", `briefing at session start, save reminder after edits (${outcome.settingsFile})`) +
    row("skills", "/quillvane-save, quillvane-search") +
    row("permission", "mcp__quillvane tools run without asking") +
    "Start a new Claude Code session to use it."
  );
}

function cortexCard(): R.CortexCard {
  const g = noteGraph();
  const count = (f: string) => g.nodes.filter((n) => n.folder === f).length;
  return {
    path: cortexName,
    name: site ? "Atlas" : "Demo cortex",
    exists: true,
    open: true,
    summary: {
      indexed: true, notes: count("user"), memories: count("memory"), decisions: count("decisions"), facts: count("facts"),
      links: g.edges.length, facts_due: factsDue().length, updated: new Date(Date.now() - 3_600_000).toISOString().replace(/\.\d{3}Z$/, "Z"),
    },
    problem: null,
  };
}

function trashPath(path: string): string {
  let t = `.trash/${path}`;
  for (let n = 1; trash.has(t); n++) t = `.trash/${path.replace(/\.md$/, "")} (${n}).md`;
  return t;
}

// --- The command table ---------------------------------------------------------------------

export const commands = {
  cortexInfo: () => done<R.CortexInfo>({ root: cortexName, today: now().toISOString().slice(0, 10), missing: null, missing_error: null, agents_repaired: false }),
  tree: () => done(tree()),
  readNote: async (pathOrId: string): Promise<R.NoteView> => {
    const path = notes.has(pathOrId) ? pathOrId : [...notes.keys()].find((p) => summary(p).id === pathOrId) ?? fail(`${pathOrId} not found`);
    const text = notes.get(path)!;
    // A link names a note by its title or its file name, as in the index.
    const names = (p: string) => [summary(p).title.toLowerCase(), baseName(p).toLowerCase()];
    const backlinks = [...notes.keys()].filter((p) => p !== path && wikilinks(notes.get(p)!).some((t) => names(path).includes(t.toLowerCase()))).map(summary);
    const outgoing = [...new Set(wikilinks(text).map((t) => [...notes.keys()].find((p) => names(p).includes(t.toLowerCase()))).filter((p): p is string => !!p))].map(summary);
    return { summary: summary(path), content: text, writable: folderKind(path) === "user", tags: tagsOf(text), backlinks, outgoing };
  },
  // A base that is not the digest of the note's text means it changed since the editor read it.
  saveNote: async (path: string, content: string, base: string | null): Promise<R.Saved> => {
    const current = notes.get(path);
    if (base !== null && current !== undefined && base !== (await sha256Hex(current))) return "changed_on_disk";
    notes.set(path, content);
    return "saved";
  },
  createNote: async (dir: string, title: string, body: string | null): Promise<string> => {
    const name = cleanName(title) || "untitled";
    const { path, n } = freeName(dir, name);
    const shown = n > 0 ? `${title} (${n})` : title;
    const id = Array.from({ length: 8 }, () => "0123456789abcdefghijklmnopqrstuvwxyz"[Math.floor(Math.random() * 36)]).join("");
    let text: string;
    if (body === null) text = `---\nid: ${id}\n---\n# ${shown}\n\n`;
    else if (body.startsWith("---\n") && frontMatter(body).block) {
      const fm = frontMatter(body);
      text = fm.block.replace(/\n---\n?$/, `\nid: ${id}\n---\n`) + fm.body;
    } else text = `---\nid: ${id}\n---\n\n${body}`;
    notes.set(path, text);
    return path;
  },
  renameNote: async (path: string, title: string): Promise<R.Moved> => {
    if (!cleanName(title)) fail("the name is empty");
    const before = notes.get(path) ?? fail(`${path} not found`);
    const fm = frontMatter(before);
    const body = /^# .+$/m.test(fm.body) ? fm.body.replace(/^# .+$/m, `# ${title}`) : `# ${title}\n\n${fm.body}`;
    notes.set(path, fm.block + body);
    return renameToTitle(path, before);
  },
  renameToTitle: async (path: string) => renameToTitle(path),
  deleteNote: async (path: string): Promise<string> => {
    const text = notes.get(path) ?? fail(`${path} not found`);
    const t = trashPath(path);
    trash.set(t, { text, deleted: Math.floor(Date.now() / 1000) });
    notes.delete(path);
    return t;
  },
  createFolder: async (path: string): Promise<string> => {
    folders.add(path);
    return path;
  },
  renameFolder: async (path: string, name: string): Promise<R.Moved> => {
    const target = join(dirOf(path), cleanName(name));
    if (target === path) return { path, updated: [], undo: null };
    if (folders.has(target) || [...notes.keys()].some((p) => p.startsWith(target + "/"))) fail(`${target} already exists`);
    const files = [...notes.keys()].filter((p) => p.startsWith(path + "/")).map((p) => [p, target + p.slice(path.length)] as [string, string]);
    return { ...applyMove(files, [[path, target]]), path: target };
  },
  deleteFolder: async (path: string): Promise<string> => {
    for (const p of [...notes.keys()]) if (p.startsWith(path + "/")) await commands.deleteNote(p);
    for (const f of [...folders]) if (f === path || f.startsWith(path + "/")) folders.delete(f);
    return `.trash/${path}`;
  },
  movePath: async (path: string, to: string) => movePath(path, to),
  undoMove: async (id: number): Promise<R.Moved> => {
    if (!lastMove || lastMove.id !== id) fail("that can no longer be undone");
    const move = lastMove!;
    lastMove = null;
    for (const e of move.edits) if (notes.get(e.path) === e.after) notes.set(e.path, e.before);
    for (const [from, to] of move.files) {
      const text = notes.get(to);
      if (text === undefined) continue;
      notes.delete(to);
      const edit = move.edits.find((e) => e.path === to);
      notes.set(from, edit && text === edit.after ? edit.before : text);
    }
    return { path: move.files[0]?.[0] ?? "", updated: move.edits.map((e) => e.path), undo: null };
  },
  trashList: async (): Promise<R.TrashItem[]> =>
    [...trash].map(([path, t]) => ({ path, original: path.slice(".trash/".length), deleted: t.deleted })).sort((a, b) => b.deleted - a.deleted),
  trashRestore: async (path: string): Promise<string> => {
    const t = trash.get(path) ?? fail(`${path} is not in the trash`);
    const original = path.slice(".trash/".length).replace(/ \(\d+\)\.md$/, ".md");
    const { path: free } = freeName(dirOf(original), baseName(original));
    notes.set(free, t.text);
    trash.delete(path);
    return free;
  },
  trashDelete: async (path: string) => (trash.delete(path), null),
  trashEmpty: async () => {
    const n = trash.size;
    trash.clear();
    return n;
  },
  tags: async (): Promise<R.TagCount[]> => {
    const counts = new Map<string, number>();
    for (const text of notes.values()) for (const t of tagsOf(text)) counts.set(t, (counts.get(t) ?? 0) + 1);
    return [...counts].map(([tag, count]) => ({ tag, count })).sort((a, b) => b.count - a.count || (a.tag < b.tag ? -1 : 1));
  },
  graph: async () => noteGraph(),
  cortexGraph: async (path: string) => (path === cortexName ? noteGraph() : null),
  search: async (query: string, k?: number | null) => search(query, k ?? 20),
  factsDue: async () => factsDue(),
  obsidianVaults: () => done<R.ObsidianVault[]>([]),
  datedNotes: async () => [...notes.keys()].map(summary).filter((s) => s.created).sort((a, b) => (a.created! < b.created! ? -1 : 1)),
  usage: async (days: number) => generatedUsage(days, now(), agentsCalled),
  settings: async () => settingsView(),
  saveSettings: async (general: R.General) => {
    for (const [k, v] of Object.entries(general)) (overrides as Record<string, unknown>)[k] = v ?? "";
    return settingsView();
  },
  forgetCortex: async () => settingsView(),
  saveUserName: async (name: string) => {
    userName = name.trim();
    return settingsView();
  },
  ollamaModels: async () => [...ollamaListed],
  // The demo takes any key that looks like Anthropic's and refuses others as Anthropic would.
  anthropicModels: async () => {
    if (!anthropicKey) fail("Add an Anthropic API key first.");
    if (!anthropicKey.startsWith("sk-ant-")) fail("Anthropic refused the request: HTTP 401: invalid x-api-key");
    return ["claude-sonnet-4-5", "claude-opus-4-1", "claude-haiku-4-5", "claude-3-5-haiku-20241022"];
  },
  saveAnthropicKey: async (key: string) => {
    anthropicKey = key.trim();
    return settingsView();
  },
  chatsList: async (): Promise<R.Summary[]> =>
    [...chats.values()]
      .map((c) => c as { id: string; title?: string; created?: number; updated?: number; turns?: unknown[] })
      .map((c) => ({ id: c.id, title: c.title ?? "", created: c.created ?? 0, updated: c.updated ?? 0, turns: c.turns?.length ?? 0 }))
      .sort((a, b) => b.updated - a.updated),
  chatLoad: async (id: string) => clone(chats.get(id) ?? fail(`No chat ${id}`)),
  chatSave: async (id: string, chat: R.JsonValue) => (chats.set(id, clone(chat)), null),
  chatDelete: async (id: string) => (chats.delete(id), null),
  // An answer kept as a memory: a note under memory/ that links the notes it came from.
  saveAnswer: async (question: string, answer: string, sources: string[]): Promise<R.NoteSummary> => {
    const { path } = freeName("memory", cleanName(question) || "answer");
    const from = sources.length ? `\n\nSources: ${sources.map((t) => `[[${t}]]`).join(", ")}` : "";
    notes.set(path, `---\nkind: insight\nsource: ask\n---\n# ${question}\n\n${answer}${from}\n`);
    changeListeners.forEach((f) => f([path]));
    return summary(path);
  },
  prefsLoad: async (name: string) => clone(prefs.get(name) ?? null),
  prefsSave: async (name: string, value: R.JsonValue) => (prefs.set(name, clone(value)), null),
  cortexCards: async () => [cortexCard()],
  agentsStatus: async () => report(),
  repairAgents: async () => {
    if (agents.enabled && agents.cortex) Object.assign(agents, { connected: true, outdated: false });
    return report();
  },
  connectClaudeCode: async (remove: boolean) => {
    if (remove) {
      agents.enabled = false;
      return setupSummary({ off: true });
    }
    Object.assign(agents, { enabled: true, cortex: cortexName, connected: true, outdated: false });
    return setupSummary({ cortex: cortexName, program: "/home/you/.local/bin/quillvane", settingsFile: "/home/you/.claude/settings.json", registered: agents.claudeFound });
  },
  agentsBrief: async (): Promise<R.Brief> => ({ enabled: agents.enabled, cortex: agents.cortex, live: [] }),
  useCortexForAgents: async (path: string) => {
    Object.assign(agents, { cortex: path, enabled: true, connected: true });
    return report();
  },
  setAgentsEnabled: async (on: boolean) => {
    agents.enabled = on;
    return report();
  },
  revealPath: async () => null,
  openAsset: async () => null,
  claudeCodeResume: async (id: string) => (/^[A-Za-z0-9-]{1,64}$/.test(id) ? `claude --resume ${id}` : null),
};

// A command set to fail fails once, with its sentence, before it changes anything.
for (const [name, f] of Object.entries(commands)) {
  (commands as Record<string, unknown>)[name] = (...args: unknown[]) => {
    const sentence = failures.get(name);
    if (sentence === undefined) return (f as (...a: unknown[]) => Promise<unknown>)(...args);
    failures.delete(name);
    return Promise.reject(sentence);
  };
}

// --- Other writers -----------------------------------------------------------------------------

const changeListeners = new Set<(paths: string[]) => void>();

export function onChanged(callback: (paths: string[]) => void): () => void {
  changeListeners.add(callback);
  return () => changeListeners.delete(callback);
}

// Stands for an agent writing a note while the page is open (browser tests use it): the note
// changes and, unless `announce` is false, the change is announced as the application does.
function writeFromOutside(path: string, text: string, announce = true): void {
  notes.set(path, text);
  if (announce) changeListeners.forEach((f) => f([path]));
}

// What the views told the memory graph, in order (browser tests read it).
const graphSeen: GraphEvent[] = [];
subscribeGraph((e) => graphSeen.push(clone(e)));

if (typeof window !== "undefined") {
  (window as unknown as { __quillvaneDemo: unknown }).__quillvaneDemo = {
    graph: () => clone(graphSeen),
    lastTrace,
    write: writeFromOutside,
    read: (path: string) => notes.get(path),
    paths: () => [...notes.keys()],
    asks: () => clone(asks),
    configure: (patch: Partial<R.SettingsView>) => void Object.assign(overrides, patch),
    agents: (patch: Partial<typeof agents>) => void Object.assign(agents, patch),
    models: (names: string[]) => void ollamaListed.splice(0, ollamaListed.length, ...names),
    failNext: (command: string, sentence: string) => void failures.set(command, sentence),
    needModel: (on: boolean) => void (needModel = on),
    agentsCalled: (on: boolean) => void (agentsCalled = on),
    settings: () => settingsView(),
    prefs: (name: string) => clone(prefs.get(name) ?? null),
    answering: () => answering.length > 0,
    usage: (days: number) => generatedUsage(days, now(), agentsCalled),
  };
}

// --- Assets ----------------------------------------------------------------------------------

// Like the application: a name needs an extension other than ".md"; a taken name gets "-2", "-3"
// ... unless it holds the same bytes already.
export async function importAsset(bytes: Uint8Array, name: string): Promise<string> {
  const base = name.slice(Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\")) + 1);
  const dot = base.lastIndexOf(".");
  const stem = dot > 0 ? base.slice(0, dot) : base;
  const ext = dot > 0 ? base.slice(dot + 1).toLowerCase().replace(/[^a-z0-9]/g, "") : "";
  if (!ext || ext === "md") fail(`${base} needs a file extension other than .md`);
  const slug = stem.toLowerCase().replace(/[^\p{L}\p{N}]+/gu, "-").replace(/^-+|-+$/g, "") || "file";
  for (let n = 1; ; n++) {
    const path = `assets/${slug}${n > 1 ? `-${n}` : ""}.${ext}`;
    const had = assets.get(path);
    if (had && (had.length !== bytes.length || had.some((b, i) => b !== bytes[i]))) continue;
    assets.set(path, bytes.slice());
    return path;
  }
}

export async function readAsset(path: string): Promise<Uint8Array> {
  const bytes = assets.get(path);
  if (bytes) return bytes;
  if (path.endsWith(".svg")) return new TextEncoder().encode(pictureFor(path));
  throw `${path} not found`;
}

function pictureFor(path: string): string {
  let hash = 0;
  for (const c of path) hash = (hash * 31 + c.charCodeAt(0)) >>> 0;
  const hue = hash % 360;
  const circles = Array.from({ length: 5 }, (_, i) => {
    const h = (hash >>> (i * 3)) & 0xff;
    return `<circle cx="${40 + (h % 120)}" cy="${40 + ((h * 7) % 120)}" r="${20 + (h % 40)}" fill="hsla(${(hue + i * 40) % 360},70%,60%,0.35)"/>`;
  }).join("");
  return `<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200" viewBox="0 0 200 200"><rect width="200" height="200" fill="hsl(${hue},30%,12%)"/>${circles}</svg>`;
}

// --- Answers -------------------------------------------------------------------------------

// The answer being written: its pending events, which a cancel drops. Every ask is kept with
// what it carried (browser tests read them).
let answering: ReturnType<typeof setTimeout>[] = [];
const asks: { question: string; history: R.HistoryTurn[]; resume: string | null }[] = [];

export function cancelAnswer(): void {
  answering.forEach(clearTimeout);
  answering = [];
}

// A session id as Claude Code writes them.
const sessionId = () => crypto.randomUUID();

export function simulateAnswer(question: string, onEvent: (e: R.Event) => void, history: R.HistoryTurn[] = [], resume: string | null = null): void {
  // A newer question ends the answer before it, as the application does.
  cancelAnswer();
  asks.push({ question, history: clone(history), resume });
  const hits = search(question, 40);
  const best = hits[0]?.relevance ?? 0;
  const kept = hits.filter((h) => h.relevance >= 0.5 * best);
  const cited = kept.slice(0, 3);
  const g = noteGraph();
  const trace = traceRoutes(g, kept.map((h) => h.note_id));
  const sources: R.Source[] = cited.map((h, i) => ({ n: i + 1, note_id: h.note_id, path: h.path, title: h.title }));
  const view = settingsView();
  // Without a model the application only finds notes; with one the demo writes its canned answer.
  const written = view.answers_on || !needModel;
  const answer = !written ? "" : cited.length
    ? `In the app, an answer searches your notes, reads the best ones and writes from them. The demo has no model, so here are the notes it would read: ${cited.map((c) => `[[${c.title}]]`).join(", ")}.`
    : "Nothing in the demo cortex matches that.";
  const at = (ms: number, e: R.Event) => {
    const timer = setTimeout(() => {
      answering = answering.filter((t) => t !== timer);
      onEvent(e);
    }, ms);
    answering.push(timer);
  };
  at(300, { kind: "step", label: `Searching “${question}”`, note: null });
  at(500, { kind: "lit", trace });
  if (cited[0]) at(900, { kind: "step", label: `Reading ${cited[0].title}`, note: { path: cited[0].path, title: cited[0].title } });
  let t = 1500;
  for (let i = 0; i < answer.length; ) {
    const n = 2 + Math.floor(Math.random() * 14);
    at(t, { kind: "token", text: answer.slice(i, i + n) });
    i += n;
    t += 30 + Math.floor(Math.random() * 91);
  }
  at(t, { kind: "sources", notes: sources });
  // Answers through Claude Code come from a session of its own, continued by the next question.
  if (view.answer_provider === "claude_code") at(t, { kind: "session", agent: "Claude Code", id: resume ?? sessionId(), resume: null });
  at(t + 1, { kind: "done" });
}

function traceRoutes(g: R.Graph, ids: string[]): R.TraceStep[] {
  const adj = new Map<string, string[]>();
  for (const e of g.edges) {
    adj.set(e.source, [...(adj.get(e.source) ?? []), e.target]);
    adj.set(e.target, [...(adj.get(e.target) ?? []), e.source]);
  }
  const steps: R.TraceStep[] = [];
  const lit: string[] = [];
  for (const id of ids) {
    // Breadth-first from the lit notes, at most three hops.
    const prev = new Map<string, string | null>([[id, null]]);
    let frontier = [id];
    let found: string | undefined;
    for (let hop = 0; hop < 3 && !found && frontier.length; hop++) {
      const next: string[] = [];
      for (const n of frontier) {
        for (const m of adj.get(n) ?? []) {
          if (prev.has(m)) continue;
          prev.set(m, n);
          if (lit.includes(m)) found = m;
          next.push(m);
        }
      }
      frontier = next;
    }
    if (!found) steps.push({ from: null, to: id, strength: 1, via: false });
    else {
      const path: string[] = [];
      for (let n: string | null = found; n !== null; n = prev.get(n) ?? null) path.push(n);
      for (let i = 0; i < path.length - 1; i++) steps.push({ from: path[i], to: path[i + 1], strength: i === path.length - 2 ? 1 : 0, via: i !== path.length - 2 });
    }
    lit.push(id);
  }
  return steps;
}
