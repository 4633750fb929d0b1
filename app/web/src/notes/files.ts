// Files in notes: pasted and dropped files are stored in the cortex's assets folder and linked at
// the cursor (or the drop point); images show as blocks under their line, each read once per
// window through a shared cache.
import { EditorSelection, StateField, type EditorState, type Extension, type Range, type Text, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { api } from "../bridge/facade";
import { isImage } from "../bridge/assets";
import { imagesInLine, linkForStored, sentName } from "../lib/noteFiles";

// --- The image cache ---------------------------------------------------------------------------

const cache = new Map<string, Promise<string>>();

// A local address of the file's bytes; a failed read leaves no entry, so the next use reads again.
export function imageUrl(path: string): Promise<string> {
  let url = cache.get(path);
  if (!url) {
    url = api.readAsset(path).then((blob) => URL.createObjectURL(blob));
    cache.set(path, url);
    url.catch(() => cache.get(path) === url && cache.delete(path));
  }
  return url;
}

// --- Adding files --------------------------------------------------------------------------------

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

// Stores the files in order and inserts their links, one a line, at `pos` (else the cursor); when
// one fails nothing is inserted and `report` gets the sentence.
export async function addFiles(view: EditorView, notePath: string, files: File[], report: (message: string) => void, pos?: number): Promise<void> {
  if (files.length === 0 || view.state.readOnly) return;
  const links: string[] = [];
  try {
    for (const f of files) {
      const stored = await api.importAsset(f, sentName(f.name, f.type, new Date()));
      links.push(linkForStored(notePath, stored, isImage(stored)));
    }
  } catch (e) {
    report(`Couldn't add the file: ${errorText(e)}`);
    return;
  }
  const text = links.join("\n");
  const at = pos === undefined ? view.state.selection.main : EditorSelection.cursor(Math.min(pos, view.state.doc.length));
  view.dispatch({
    changes: { from: at.from, to: at.to, insert: text },
    selection: EditorSelection.cursor(at.from + text.length),
    scrollIntoView: true,
    userEvent: "input.paste",
  });
  view.focus();
}

const filesOf = (list: FileList | null | undefined) => (list ? [...list] : []);

// Paste and drop of files into a writable note; everything else keeps its usual handling.
export function fileDrops(notePath: () => string, report: (message: string) => void): Extension {
  return EditorView.domEventHandlers({
    paste(e, view) {
      const files = filesOf(e.clipboardData?.files);
      if (!files.length || view.state.readOnly) return false;
      e.preventDefault();
      void addFiles(view, notePath(), files, report);
      return true;
    },
    dragover(e, view) {
      if (view.state.readOnly || !e.dataTransfer?.types.includes("Files")) return false;
      e.preventDefault();
      e.dataTransfer.dropEffect = "copy";
      return true;
    },
    drop(e, view) {
      const files = filesOf(e.dataTransfer?.files);
      if (!files.length || view.state.readOnly) return false;
      e.preventDefault();
      const pos = view.posAtCoords({ x: e.clientX, y: e.clientY }) ?? undefined;
      void addFiles(view, notePath(), files, report, pos);
      return true;
    },
  });
}

// --- Image blocks ----------------------------------------------------------------------------------

class ImageBlock extends WidgetType {
  constructor(readonly path: string) {
    super();
  }
  eq(o: ImageBlock) {
    return o.path === this.path;
  }
  get estimatedHeight() {
    return 200;
  }
  toDOM(view: EditorView) {
    const box = document.createElement("div");
    box.className = "cm-image";
    box.dataset.path = this.path;
    const img = document.createElement("img");
    img.alt = this.path.slice(this.path.lastIndexOf("/") + 1);
    img.draggable = false;
    img.addEventListener("load", () => view.requestMeasure());
    box.append(img);
    imageUrl(this.path).then(
      (url) => (img.src = url),
      () => {
        box.classList.add("missing");
        box.replaceChildren(document.createTextNode(`Missing image: ${this.path}`));
        view.requestMeasure();
      },
    );
    return box;
  }
  ignoreEvent() {
    return true;
  }
}

function lineImages(state: EditorState, notePath: string, from: number, to: number): Range<Decoration>[] {
  const out: Range<Decoration>[] = [];
  for (let n = state.doc.lineAt(from).number, last = state.doc.lineAt(to).number; n <= last; n++) {
    const line = state.doc.line(n);
    for (const p of imagesInLine(line.text, notePath, isImage)) out.push(Decoration.widget({ widget: new ImageBlock(p), block: true, side: 1 }).range(line.to));
  }
  return out;
}

// Only the lines a change touched are scanned again.
function rescanChanged(deco: DecorationSet, tr: Transaction, notePath: string): DecorationSet {
  deco = deco.map(tr.changes);
  const doc: Text = tr.state.doc;
  tr.changes.iterChangedRanges((_fa, _ta, fb, tb) => {
    const from = doc.lineAt(fb).from;
    const to = doc.lineAt(tb).to;
    deco = deco.update({ filter: (a) => a < from || a > to, filterFrom: from, filterTo: to, add: lineImages(tr.state, notePath, from, to), sort: true });
  });
  return deco;
}

export function imageBlocks(notePath: () => string): Extension {
  return StateField.define<DecorationSet>({
    create: (state) => Decoration.set(lineImages(state, notePath(), 0, state.doc.length), true),
    update: (deco, tr) => (tr.docChanged ? rescanChanged(deco, tr, notePath()) : deco),
    provide: (f) => EditorView.decorations.from(f),
  });
}
