// Whether a note's editor may take the keyboard focus when its note has loaded: only when the
// person opened that note (to edit it) and has not moved on since. Loading takes a moment (the
// editor's code, the note's text); a key or a pointer press meanwhile, or the focus now on
// another element than when they opened it, means they went on (to a rename field, the search
// box, another pane), and the focus stays where they put it. A note shown again at start-up, or
// a tab moved to another pane, was not opened by the person now.
let wish: { path: string; focus: Element | null } | null = null;

if (typeof window !== "undefined") {
  // Before any handler of the press, so the press that opens a note comes before its wish.
  const movedOn = (e: Event) => {
    if (e.isTrusted) wish = null;
  };
  window.addEventListener("keydown", movedOn, true);
  window.addEventListener("pointerdown", movedOn, true);
}

// The person opened the note at `path`.
export function wishToEdit(path: string): void {
  wish = { path, focus: document.activeElement };
}

// True once for the editor of `path` (whose elements lie in `editor`) while the person's wish to
// edit it stands: the focus is still where it was when they opened the note, or nowhere, or in
// this editor already.
export function takeEditWish(path: string, editor: Element | null): boolean {
  if (wish?.path !== path) return false;
  const was = wish.focus;
  wish = null;
  const now = document.activeElement;
  return !now || now === document.body || now === was || !!editor?.contains(now);
}
