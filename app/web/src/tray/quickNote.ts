// The quick note window's behaviour, apart from its view: the modes (new note, daily note,
// templates), the draft that becomes a note by its first save, the autosave and the queue that
// runs saves one after another, the daily line and its draft kept in local storage, opening a
// recent note, and the status line.
//
// A saved note is only ever written over the text this window last read or wrote there (its
// digest goes with the write as the base), so a note changed on disk meanwhile is refused by the
// program and the refusal is shown, never written over; and a note whose text this window did not
// change is not written at all.
import { create } from "zustand";
import { sha256Hex } from "../bridge/digest";
import { applyNoteTemplate, formatDate } from "../lib/dates";
import { readNotesPrefs, templatePath, type NotesPrefs } from "../lib/daily";
import { persisted } from "../state/persist";
import type { QuickItem, tray } from "./bridge";
import { composeNote, dailyEntry, modesOf, newDailyNote, splitNote, suggestTitle, withoutMd, withoutTemplates, type QuickMode } from "./quickText";

export type QuickCalls = Pick<typeof tray, "quickContext" | "quickList" | "quickRead" | "quickWrite" | "quickAppend" | "quickCreate" | "quickHide">;

// What the window asks of its editor: its text, a whole replacement (reported back as a change
// like typing) and the focus.
export type EditorPort = { text(): string; replace(text: string): void; focus(): void };

export type Status = { text: string; error: boolean } | null;

// The note the draft became, or the note opened for editing: its front matter, the text last
// read or written there (whose digest is the base of the next write), and the note as this window
// would write it with nothing changed.
type Saved = { path: string; frontmatter: string; disk: string; unchanged: string };

export type QuickState = {
  modes: QuickMode[];
  position: number;
  title: string;
  text: string;
  saved: Saved | null;
  pendingFrontmatter: string;
  templateBody: string;
  editing: string | null;
  recentShown: boolean;
  search: string;
  recent: QuickItem[];
  status: Status;
  prefs: NotesPrefs | null;
};

export const AUTOSAVE_MS = 800;
export const ALREADY_SAVED = "Already saved as a note: start a new one to change its template";

const blank = (t: string) => t.trim() === "";
const sentence = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

export const useDailyDraft = persisted<{ text: string }>("quillvane.quick.daily", { text: "" }, (s) =>
  typeof s.text === "string" ? { text: s.text } : undefined,
);

export class QuickNote {
  readonly store = create<QuickState>(() => ({
    modes: [{ kind: "note" }, { kind: "daily" }],
    position: 0,
    title: "",
    text: "",
    saved: null,
    pendingFrontmatter: "",
    templateBody: "",
    editing: null,
    recentShown: false,
    search: "",
    recent: [],
    status: null,
    prefs: null,
  }));
  editor: EditorPort | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private queue: Promise<unknown> = Promise.resolve();
  // Counts the drafts: a save finishing after its draft was reset leaves the new draft alone.
  private draft = 0;

  constructor(
    private readonly calls: QuickCalls,
    private readonly now: () => Date = () => new Date(),
  ) {}

  private get s(): QuickState {
    return this.store.getState();
  }

  private set(change: Partial<QuickState>): void {
    this.store.setState(change);
  }

  mode(): QuickMode {
    const { modes, position } = this.s;
    return modes[position] ?? modes[0];
  }

  private fail(e: unknown): void {
    this.set({ status: { text: sentence(e), error: true } });
  }

  async loadContext(): Promise<void> {
    try {
      const context = await this.calls.quickContext();
      const prefs = readNotesPrefs(context.notes);
      this.set({ prefs });
      const templates = prefs.templatesFolder === "" ? [] : await this.calls.quickList(prefs.templatesFolder, 50);
      this.set({ modes: modesOf(templates, prefs) });
    } catch (e) {
      this.fail(e);
    }
    void this.refreshRecent();
    this.editor?.focus();
  }

  async refreshRecent(): Promise<void> {
    try {
      const items = await this.calls.quickList("", 60);
      this.set({ recent: withoutTemplates(items, this.s.prefs) });
    } catch {
      // The list stays as it was.
    }
  }

  // The editor's text changed (typing, dictation, or the window's own replacement).
  changed(text: string): void {
    this.set({ text });
    if (this.mode().kind === "daily") useDailyDraft.setState({ text });
    else this.restartTimer();
  }

  titleChanged(title: string): void {
    this.set({ title });
    this.restartTimer();
  }

  private restartTimer(): void {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.save(false), AUTOSAVE_MS);
  }

  // Saves the draft or the saved note after the saves before it; answers whether it succeeded
  // (also when there was nothing to save).
  save(forced: boolean): Promise<boolean> {
    clearTimeout(this.timer);
    if (this.mode().kind === "daily") return Promise.resolve(true);
    const { title, text, saved } = this.s;
    const name = title.trim() || suggestTitle(text) || (forced ? "Untitled" : "");
    if (!saved && (name === "" || (blank(text) && blank(title)))) return Promise.resolve(true);
    const draft = this.draft;
    const run = () => this.write(draft, name || "Untitled", text);
    const done = this.queue.then(run, run);
    this.queue = done;
    return done;
  }

  private async write(draft: number, title: string, body: string): Promise<boolean> {
    const saved = this.s.saved;
    try {
      let path: string;
      if (saved) {
        path = saved.path;
        const text = composeNote({ frontmatter: saved.frontmatter, title, body });
        if (text !== saved.unchanged) {
          await this.calls.quickWrite(path, text, await sha256Hex(saved.disk));
          if (draft === this.draft) this.set({ saved: { ...saved, disk: text, unchanged: text } });
        }
      } else {
        path = await this.calls.quickCreate("", title, composeNote({ frontmatter: this.s.pendingFrontmatter, title, body }));
        const disk = (await this.calls.quickRead(path)) ?? "";
        const frontmatter = splitNote(disk).frontmatter;
        if (draft === this.draft) this.set({ saved: { path, frontmatter, disk, unchanged: composeNote({ frontmatter, title, body }) } });
      }
      if (draft === this.draft) this.set({ status: { text: `Saved to ${withoutMd(path)}`, error: false } });
      return true;
    } catch (e) {
      if (draft === this.draft) this.fail(e);
      return false;
    }
  }

  // Resolves once the saves queued so far have finished.
  settled(): Promise<unknown> {
    return this.queue;
  }

  async saveOrAdd(): Promise<void> {
    const { prefs, text, title, saved } = this.s;
    if (!this.editor || !prefs) return;
    if (this.mode().kind === "daily") {
      const now = this.now();
      const entry = dailyEntry(text, formatDate(now, prefs.timeFormat));
      if (entry === undefined) return;
      try {
        const template = prefs.dailyTemplate === "" ? null : await this.calls.quickRead(templatePath(prefs.dailyTemplate)!);
        const { path, newNote } = newDailyNote(now, prefs, template);
        await this.calls.quickAppend(path, newNote, entry);
        this.reset();
        this.set({ status: { text: `Added to ${withoutMd(path)}`, error: false } });
      } catch (e) {
        this.fail(e);
      }
      return;
    }
    if (blank(text) && blank(title) && !saved) return;
    if (!(await this.save(true))) return;
    const path = this.s.saved?.path ?? "";
    this.reset();
    this.set({ status: { text: `Saved ${withoutMd(path)}`, error: false } });
    void this.refreshRecent();
  }

  reset(): void {
    this.draft++;
    clearTimeout(this.timer);
    const daily = this.mode().kind === "daily";
    this.set({ saved: null, pendingFrontmatter: "", templateBody: "", title: "", editing: null });
    this.editor?.replace("");
    if (daily) useDailyDraft.setState({ text: "" });
  }

  async switchMode(): Promise<void> {
    const { saved, editing, modes, position, text, templateBody, prefs, title } = this.s;
    if (saved || editing) {
      this.set({ status: { text: ALREADY_SAVED, error: false } });
      return;
    }
    const next = (position + 1) % modes.length;
    const mode = modes[next];
    const untouched = blank(text) || text === templateBody;
    if (this.mode().kind === "daily") useDailyDraft.setState({ text: "" });
    this.set({ pendingFrontmatter: "" });
    let body: string | undefined;
    if (mode.kind === "template" && prefs) {
      let template: string | null;
      try {
        template = await this.calls.quickRead(mode.path);
      } catch {
        return;
      }
      if (template !== null) {
        const split = splitNote(applyNoteTemplate(template, title.trim() || "Untitled", this.now(), prefs, false));
        this.set({ pendingFrontmatter: split.frontmatter });
        if (untouched) body = split.body;
      }
    } else if (untouched && templateBody !== "") body = "";
    this.set({ position: next, status: null });
    if (body !== undefined) {
      this.set({ templateBody: body });
      this.editor?.replace(body);
    }
    const draft = useDailyDraft.getState().text;
    if (mode.kind === "daily" && untouched && draft !== "") this.editor?.replace(draft);
  }

  async openNote(item: QuickItem): Promise<void> {
    await this.save(false);
    try {
      const text = await this.calls.quickRead(item.path);
      if (text === null) {
        void this.refreshRecent();
        return;
      }
      const split = splitNote(text, item.title);
      this.draft++;
      this.set({
        saved: { path: item.path, frontmatter: split.frontmatter, disk: text, unchanged: composeNote(split) },
        pendingFrontmatter: "",
        templateBody: "",
        position: 0,
        editing: item.path,
        title: split.title,
        status: null,
      });
      this.editor?.replace(split.body);
      this.editor?.focus();
    } catch (e) {
      this.fail(e);
    }
  }

  async newNote(): Promise<void> {
    await this.save(false);
    const daily = this.mode().kind === "daily";
    this.set({ position: 0 });
    this.reset();
    if (daily) useDailyDraft.setState({ text: "" });
    this.editor?.focus();
  }

  async close(): Promise<void> {
    await this.save(false);
    await this.calls.quickHide().catch(() => {});
  }

  toggleRecent(): void {
    this.set({ recentShown: !this.s.recentShown });
  }

  setSearch(search: string): void {
    this.set({ search });
  }

  setStatus(status: Status): void {
    this.set({ status });
  }
}
