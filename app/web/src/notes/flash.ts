// The line flash of jumps: the line a jump lands on carries `cm-flash` (a fading accent
// background) for 1600 ms, so the eye finds it; a newer flash replaces an older one at once.
import { StateEffect, StateField, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type PluginValue, type ViewUpdate } from "@codemirror/view";

export const FLASH_MS = 1600;

// `at` is a position on the flashed line; `n` numbers the flashes of this window, so that two
// flashes of one line in a row restart the fade (the class alternates its animation).
type Flash = { at: number; n: number };

const startFlash = StateEffect.define<Flash>({ map: (f, change) => ({ at: change.mapPos(f.at), n: f.n }) });
const endFlash = StateEffect.define<number>();
let flashes = 0;

// The effect that flashes the line holding `pos`.
export function flashLine(pos: number): StateEffect<Flash> {
  return startFlash.of({ at: pos, n: ++flashes });
}

const flashField = StateField.define<Flash | null>({
  create: () => null,
  update(flash, tr) {
    let next = flash && tr.docChanged ? { at: tr.changes.mapPos(flash.at), n: flash.n } : flash;
    for (const e of tr.effects) {
      if (e.is(startFlash)) next = e.value;
      else if (e.is(endFlash) && next?.n === e.value) next = null;
    }
    return next;
  },
  provide: (f) =>
    EditorView.decorations.compute([f], (state): DecorationSet => {
      const flash = state.field(f);
      if (!flash || flash.at > state.doc.length) return Decoration.none;
      const line = state.doc.lineAt(flash.at);
      return Decoration.set(Decoration.line({ class: "cm-flash", attributes: { "data-flash": String(flash.n % 2) } }).range(line.from));
    }),
});

// Ends each flash after its time; the timer of a replaced flash is dropped with it.
class FlashTimer implements PluginValue {
  timer: ReturnType<typeof setTimeout> | undefined;
  constructor(readonly view: EditorView) {}
  update(u: ViewUpdate) {
    for (const tr of u.transactions) {
      for (const e of tr.effects) {
        if (!e.is(startFlash)) continue;
        const n = e.value.n;
        clearTimeout(this.timer);
        this.timer = setTimeout(() => this.view.dispatch({ effects: endFlash.of(n) }), FLASH_MS);
      }
    }
  }
  destroy() {
    clearTimeout(this.timer);
  }
}

export const lineFlash: Extension = [flashField, ViewPlugin.fromClass(FlashTimer)];
