// Folds the application's "cortex-changed" events while the page is hidden into one change to
// handle when it shows again. An empty path list means anything may have changed (the engine
// lost events or the application reconnected), so it is remembered too. Pure.

export type Change = { paths: string[]; all: boolean };

export class ChangeBuffer {
  private paths = new Set<string>();
  private all = false;

  // Returns the change to handle at once, or null when it waits for the page to show.
  arrive(paths: string[], visible: boolean): Change | null {
    if (visible) return { paths: [...new Set(paths)], all: paths.length === 0 };
    if (paths.length === 0) this.all = true;
    for (const p of paths) this.paths.add(p);
    return null;
  }

  // The change pending when the page shows again, or null when nothing arrived.
  shown(): Change | null {
    if (!this.all && this.paths.size === 0) return null;
    const change = { paths: [...this.paths], all: this.all };
    this.paths.clear();
    this.all = false;
    return change;
  }
}
