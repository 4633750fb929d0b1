// The note editors open now, by the path each one shows, for commands that act on the current
// note's cursor.
import type { EditorView } from "@codemirror/view";

const open = new Set<{ view: EditorView; path: () => string }>();

export function trackEditor(view: EditorView, path: () => string): () => void {
  const entry = { view, path };
  open.add(entry);
  return () => void open.delete(entry);
}

export function editorOf(path: string): EditorView | undefined {
  for (const e of open) if (e.path() === path) return e.view;
  return undefined;
}
