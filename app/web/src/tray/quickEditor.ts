// The quick note's Markdown editor: the desktop note editor's Markdown support, highlighting and
// live preview, in the window's own look, with its placeholder and its keys. It holds only the
// body being written; every change of its text is reported whole.
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { EditorView, drawSelection, keymap, placeholder, type KeyBinding } from "@codemirror/view";
import { dictationSpan } from "../notes/dictation";
import { livePreview, previewHighlighting } from "../notes/livePreview";

export type QuickKeys = {
  save(): void;
  switchMode(): void;
  // Escape: answers false while a dictation runs (its own key watcher stops it).
  close(): boolean;
  toggleRecent(): void;
  newNote(): void;
  focusTitle(): void;
};

const quickEditorTheme = EditorView.theme({
  "&": { background: "transparent", color: "var(--text)", height: "100%" },
  ".cm-scroller": { fontFamily: "var(--sans)", lineHeight: "1.65", fontSize: "var(--text-md)" },
  ".cm-content": { padding: "4px 0 48px", caretColor: "var(--accent)" },
  "&.cm-focused": { outline: "none" },
  "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground": { background: "var(--selection) !important" },
  ".cm-cursor, .cm-dropCursor": { borderLeftColor: "var(--accent)" },
});

function quickBindings(keys: QuickKeys): KeyBinding[] {
  const always = (run: () => void) => () => (run(), true);
  return [
    { key: "Mod-Enter", preventDefault: true, run: always(keys.save) },
    { key: "Shift-Tab", preventDefault: true, run: always(keys.switchMode) },
    { key: "Escape", preventDefault: true, run: () => (keys.close(), true) },
    { key: "Mod-e", preventDefault: true, run: always(keys.toggleRecent) },
    { key: "Mod-n", preventDefault: true, run: always(keys.newNote) },
    {
      key: "ArrowUp",
      run: (view) => {
        if (view.state.doc.lineAt(view.state.selection.main.head).number !== 1) return false;
        keys.focusTitle();
        return true;
      },
    },
  ];
}

export function quickEditor(parent: HTMLElement, keys: QuickKeys, onChange: (text: string) => void): EditorView {
  return new EditorView({
    parent,
    extensions: [
      history(),
      drawSelection(),
      EditorView.lineWrapping,
      markdown({ base: markdownLanguage, addKeymap: true }),
      previewHighlighting,
      livePreview({ open: () => {}, ended: () => false }, { keepStart: true }),
      dictationSpan,
      quickEditorTheme,
      placeholder("Write a note…"),
      EditorView.contentAttributes.of({ "aria-placeholder": "Write a note…", "aria-label": "Note" }),
      keymap.of([...quickBindings(keys), ...defaultKeymap, ...historyKeymap]),
      EditorView.updateListener.of((u) => {
        if (u.docChanged) onChange(u.state.doc.toString());
      }),
    ],
  });
}

export function replaceText(view: EditorView, text: string): void {
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
}
