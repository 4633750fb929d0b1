// The saving side of an open note: the base text the edit began from, the texts this editor read
// or wrote (so its own saves coming back as changes are recognised), one save at a time, the
// automatic retry of a conflict, and the conflict copy that keeps the other writer's text. A save
// that leaves the note's shape says so, so that its change leaves the cortex's lists be.
import { api } from "../bridge/facade";
import { errorDetail, showNotice } from "../bridge/notices";
import { conflictPath, conflictText } from "../lib/conflict";
import { noteShape } from "../lib/noteShape";
import { expectQuietSave, refresh } from "../state/shell";

export type SaveState = "saved" | "dirty" | "saving" | "error";

export const CHANGED_WHILE_EDITING_SAVED = "This note changed on disk while you were editing. Your version was saved over it.";
export const CHANGED_WHILE_EDITING = "This note changed on disk while you were editing. Your version will be saved over it.";
export const KEEPS_CHANGING = "This note keeps changing on disk; it wasn't saved.";

const RECENT = 8;

export type SaverHost = {
  path(): string;
  // None once the note has no text to give (its editor is gone): nothing is saved then.
  text(): string | undefined;
  setState(s: SaveState): void;
  setError(message: string | null): void;
  // Pending work that must reach the text before it is saved (table formatting).
  flush?(): void;
};

export class NoteSaver {
  base: string | null = null;
  dirty = false;
  savedOnce = false;
  private recent: string[] = [];
  private chain: Promise<void> = Promise.resolve();

  constructor(private host: SaverHost) {}

  remember(text: string): void {
    this.recent = [text, ...this.recent.filter((t) => t !== text)].slice(0, RECENT);
  }

  isOwn(text: string): boolean {
    return this.recent.includes(text);
  }

  adopt(text: string): void {
    this.remember(text);
    this.base = text;
  }

  changed(): void {
    this.dirty = true;
    this.host.setState("dirty");
  }

  // Saves once after any save already running, with the base that one established.
  save(): Promise<void> {
    const next = this.chain.then(() => this.run());
    this.chain = next.catch(() => {});
    return next;
  }

  private async run(): Promise<void> {
    this.host.flush?.();
    const text = this.host.text();
    if (!this.dirty || text === undefined) return;
    this.dirty = false;
    this.host.setState("saving");
    const path = this.host.path();
    this.remember(text);
    // A save that changes the text alone leaves the cortex's lists as they are when it comes back.
    const unquiet = this.base !== null && noteShape(text) === noteShape(this.base) ? expectQuietSave(path) : undefined;
    try {
      let result = await api.saveNote(path, text, this.base);
      if (result === "changed_on_disk") {
        unquiet?.();
        // The other writer's text is kept beside the note before ours goes over it.
        const disk = (await api.readNote(path)).content;
        this.adopt(disk);
        await keepConflictCopy(path, disk);
        this.host.setError(CHANGED_WHILE_EDITING_SAVED);
        result = await api.saveNote(path, text, this.base);
        if (result === "changed_on_disk") throw KEEPS_CHANGING;
      }
      this.base = text;
      this.savedOnce = true;
      this.host.setState(this.dirty ? "dirty" : "saved");
    } catch (e) {
      unquiet?.();
      this.dirty = true;
      this.host.setState("error");
      this.host.setError(errorDetail(e));
    }
  }
}

async function paths(): Promise<Set<string>> {
  const out = new Set<string>();
  const walk = (list: { path: string; is_dir: boolean; children: never[] }[]) => list.forEach((e) => (out.add(e.path), e.is_dir && walk(e.children)));
  walk((await api.tree()) as never);
  return out;
}

export async function keepConflictCopy(path: string, text: string): Promise<string | undefined> {
  try {
    const taken = await paths();
    const copy = conflictPath(path, new Date(), (p) => taken.has(p));
    await api.saveNote(copy, conflictText(text), null);
    void refresh();
    showNotice(`The version on disk was kept as ${copy}.`);
    return copy;
  } catch (e) {
    showNotice(`Couldn't keep the version on disk: ${errorDetail(e)}`, { error: true });
    return undefined;
  }
}
