// A stand-in for the tray program, for the browser demo of the tray pages (tray-demo.html, through
// ./demo) and for their tests: it answers the tray's commands from an in-memory cortex and status,
// sends its events, and lets a test act as the rest of the world through `window.__tray` (change
// a note on disk, send an event, fail or hold a command, speak into a dictation). It speaks the
// same transport as the program (window.__QUILLVANE__), so the pages run exactly their in-program
// paths.
import { sha256Hex } from "../bridge/digest";
import type { DictationEvent, DictationStatus, QuickItem, TrayStatus, TrayView } from "./bridge";

type Message = (message: unknown) => void;
type Held = { resolve(v: unknown): void; reject(e: unknown): void };
type Note = { text: string; modified: number };

const MANAGED = new Set(["memory", "decisions", "facts"]);
const CHANNEL = /^__CHANNEL__:(\d+)$/;

export const DEMO_STATUS: TrayStatus = {
  name: "Quillvane",
  path: "/home/ann/Quillvane",
  agents: "Agents use this cortex",
  serving: "Running",
  sessions: "Claude Code ×2, codex",
  kind: "running",
  address: "localhost:41537",
  count: 3,
};

// The text of a new note as the engine makes it: the page's text with the keys it adds.
function withKeys(text: string, now: number): string {
  const stamp = new Date(now).toISOString().replace(/\.\d{3}Z$/, "Z");
  const keys = `id: 01JFAKE${now.toString(36).toUpperCase()}\ncreated: ${stamp}\nupdated: ${stamp}\n`;
  if (text.startsWith("---\n")) return `---\n${keys}${text.slice(4)}`;
  return `---\n${keys}---\n${text === "" || text.startsWith("\n") ? "" : "\n"}${text}`;
}

// Appends an entry the way the program composes it.
function appended(current: string, entry: string): string {
  const head = current.replace(/\s+$/u, "");
  const tail = entry.replace(/\s+$/u, "");
  const last = head.slice(head.lastIndexOf("\n") + 1).replace(/^\s+/u, "");
  const sep = head === "" ? "" : /^[-*+] /.test(last) ? "\n" : "\n\n";
  return `${head}${sep}${tail}\n`;
}

export class FakeTray {
  readonly notes = new Map<string, Note>();
  readonly calls: [string, Record<string, unknown>][] = [];
  status: TrayStatus | null = DEMO_STATUS;
  overlay = true;
  theme: unknown = null;
  notesPrefs: unknown = null;
  dictation: DictationStatus = { available: true, reason: null, model_installed: true, model_bytes: 190098681 };
  pendingDictate = false;
  // Commands whose calls fail with a sentence, and commands whose calls wait for the test.
  readonly failing = new Map<string, string>();
  readonly holding = new Set<string>();
  readonly held = new Map<string, Held[]>();
  private readonly listeners = new Map<string, ((payload: unknown) => void)[]>();
  private readonly channels = new Map<number, Message>();
  private nextChannel = 1;
  private dictating: number | undefined;
  private downloading: number | undefined;
  private clock = 0;

  constructor(notes: Record<string, string> = {}) {
    for (const [path, text] of Object.entries(notes)) this.write(path, text);
  }

  // A note as another program writes it (newer than everything before).
  write(path: string, text: string): void {
    this.notes.set(path, { text, modified: Date.now() + ++this.clock });
  }

  read(path: string): string | null {
    return this.notes.get(path)?.text ?? null;
  }

  emit(event: string, payload: unknown = null): void {
    for (const f of this.listeners.get(event) ?? []) f(payload);
  }

  // Sends a message on the running dictation's channel (the test speaking).
  speak(message: DictationEvent): void {
    if (this.dictating !== undefined) this.channels.get(this.dictating)?.(message);
  }

  // Sends one download progress message.
  progress(received: number, total: number): void {
    if (this.downloading !== undefined) this.channels.get(this.downloading)?.([received, total]);
  }

  // Settles the oldest held call of a command.
  settle(cmd: string, value: unknown, fails = false): void {
    const h = this.held.get(cmd)?.shift();
    if (fails) h?.reject(value);
    else h?.resolve(value);
  }

  view(): TrayView {
    return { status: this.status, overlay: this.overlay, quick_keys: "Ctrl+Alt+N", version: "0.9.1" };
  }

  // The transport object the pages find as window.__QUILLVANE__.
  bridge() {
    const fake = this;
    return {
      invoke: (cmd: string, args?: unknown) => this.invoke(cmd, (args ?? {}) as Record<string, unknown>),
      Channel: class {
        id: number;
        onmessage: Message;
        constructor(onmessage?: Message) {
          this.id = fake.nextChannel++;
          this.onmessage = onmessage ?? (() => {});
          fake.channels.set(this.id, (m) => this.onmessage(m));
        }
        toJSON() {
          return `__CHANNEL__:${this.id}`;
        }
        close() {
          fake.channels.delete(this.id);
        }
      },
      listen: (event: string, callback: (payload: unknown) => void) => {
        const list = this.listeners.get(event) ?? [];
        list.push(callback);
        this.listeners.set(event, list);
        return Promise.resolve(() => {
          const i = list.indexOf(callback);
          if (i >= 0) list.splice(i, 1);
        });
      },
    };
  }

  private async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    // Arguments travel as JSON, as they do to the program (channels become their ids).
    const sent = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
    this.calls.push([cmd, sent]);
    // A channel is the page's from the moment it is sent, also while the call is held.
    if (cmd === "dictation_download") this.downloading = this.channelOf(sent.progress);
    if (cmd === "dictation_start") this.dictating = this.channelOf(sent.events);
    const failure = this.failing.get(cmd);
    if (failure !== undefined) throw failure;
    if (this.holding.has(cmd)) {
      const list = this.held.get(cmd) ?? [];
      this.held.set(cmd, list);
      const answer = await new Promise((resolve, reject) => list.push({ resolve, reject }));
      // A held note command settled with `true` runs for real at that moment.
      if (answer !== true) return answer;
    }
    return this.answer(cmd, sent);
  }

  private channelOf(value: unknown): number {
    const m = typeof value === "string" ? CHANNEL.exec(value) : null;
    if (!m) throw `invalid args: missing channel`;
    return Number(m[1]);
  }

  private async answer(cmd: string, a: Record<string, unknown>): Promise<unknown> {
    const path = String(a.path ?? "");
    switch (cmd) {
      case "tray_status":
        return this.view();
      case "tray_act":
        if (a.action === "overlay") this.overlay = !this.overlay;
        return this.view();
      case "tray_theme":
        return this.theme;
      case "menu_fit":
      case "pill_fit":
      case "menu_hide":
      case "quick_hide":
      case "plugin:window|start_dragging":
      case "pill_open":
        return null;
      case "quick_take_dictate": {
        const was = this.pendingDictate;
        this.pendingDictate = false;
        return was;
      }
      case "quick_context":
        return { cortex: "/home/ann/Quillvane", notes: this.notesPrefs };
      case "quick_list":
        return this.list(String(a.dir), Number(a.limit));
      case "quick_read":
        return this.read(path);
      case "quick_write": {
        const current = this.read(path);
        if (current !== null && a.base !== (await sha256Hex(current)))
          throw `Couldn't save ${path}: the note changed on disk since the quick note read it`;
        this.write(path, String(a.text));
        return null;
      }
      case "quick_append": {
        const current = this.read(path);
        this.write(path, appended(current ?? withKeys(String(a.newNote), Date.now()), String(a.entry)));
        return null;
      }
      case "quick_create": {
        const title = String(a.title).trim() || "Untitled";
        const dir = String(a.dir);
        let name = `${dir ? `${dir}/` : ""}${title}.md`;
        for (let n = 1; this.notes.has(name); n++) name = `${dir ? `${dir}/` : ""}${title} ${n}.md`;
        this.write(name, withKeys(String(a.text), Date.now()));
        return name;
      }
      case "dictation_status":
        return this.dictation;
      case "dictation_start":
        return null;
      case "dictation_stop":
        if (this.dictating !== undefined) {
          const id = this.dictating;
          this.dictating = undefined;
          queueMicrotask(() => this.channels.get(id)?.({ kind: "end" }));
        }
        return null;
      case "dictation_download":
        this.dictation = { ...this.dictation, model_installed: true };
        return null;
    }
    throw `command ${cmd} not found`;
  }

  private list(dir: string, limit: number): QuickItem[] {
    const lead = dir === "" ? "" : `${dir}/`;
    const items: QuickItem[] = [];
    for (const [path, note] of this.notes) {
      if (!path.startsWith(lead) || MANAGED.has(path.split("/")[0]) || path.split("/").some((c) => c.startsWith("."))) continue;
      items.push({ path, title: path.slice(path.lastIndexOf("/") + 1, -3), modified: note.modified });
    }
    return items.sort((x, y) => y.modified - x.modified).slice(0, limit);
  }
}

const DEMO_NOTES: Record<string, string> = {
  "Templates/Daily.md": "# {{title}}\n\n## Log\n",
  "Templates/Meeting.md": "---\ntags: [meeting]\n---\n# Meeting {{date}}\n\n## Attendees\n\n- \n\n## Notes\n",
  "Templates/Reading.md": "# Reading notes\n\nSource: \n",
  "Projects/Atlas launch plan.md": "# Atlas launch plan\n\n- [ ] Draft the announcement\n- [x] Pick the date\n",
  "Ideas/Quiet hours for agents.md": "# Quiet hours for agents\n\nAgents could hold their saves during focus time.\n",
  "Reading/On writing well.md": "# On writing well\n\nClutter is the disease of American writing.\n",
};

export type FakeSetup = Partial<Pick<FakeTray, "status" | "overlay" | "theme" | "notesPrefs" | "dictation" | "pendingDictate">> & {
  notes?: Record<string, string>;
};

// Puts the stand-in in place when the pages run outside the tray program (a plain browser on the
// demo server); `window.__tray` is its handle. A test may leave `window.__traySetup` to start
// it in another state (its notes replace the demo's).
export function installFakeTray(): FakeTray {
  const w = window as unknown as { __QUILLVANE__: unknown; __tray: FakeTray; __traySetup?: FakeSetup };
  const { notes, ...setup } = w.__traySetup ?? {};
  const fake = new FakeTray(notes ?? DEMO_NOTES);
  Object.assign(fake, setup);
  w.__QUILLVANE__ = fake.bridge();
  w.__tray = fake;
  return fake;
}
