// The note's title as a large editable heading above the text: it shows the hidden title heading
// and writes it as the person types; Enter, Escape or ArrowDown at its end go back to the text.
import { forwardRef, useEffect, useImperativeHandle, useRef } from "react";
import { plainTitle } from "../lib/displayTitle";
import { titleFromField } from "../lib/title";
import "./title.css";

export type TitleFieldHandle = { focusEnd: () => void; selectAll: () => void; element: () => HTMLElement | null };

type Props = {
  text: string;
  // Shown while the field is empty: the title the note has without a heading.
  placeholder: string;
  editable: boolean;
  ended: boolean;
  onFocus: () => void;
  onBlur: () => void;
  onChange: (title: string) => void;
  onLeave: () => void;
};

function caretAtEnd(el: HTMLElement): boolean {
  const sel = getSelection();
  if (!sel || !sel.isCollapsed || !sel.focusNode) return false;
  const range = document.createRange();
  range.selectNodeContents(el);
  range.setStart(sel.focusNode, sel.focusOffset);
  return range.toString() === "";
}

function select(el: HTMLElement, whole: boolean): void {
  const range = document.createRange();
  range.selectNodeContents(el);
  if (!whole) range.collapse(false);
  const sel = getSelection();
  sel?.removeAllRanges();
  sel?.addRange(range);
}

export const TitleField = forwardRef<TitleFieldHandle, Props>(function TitleField(p, ref) {
  const el = useRef<HTMLHeadingElement>(null);
  useImperativeHandle(ref, () => ({
    focusEnd: () => {
      if (!el.current) return;
      el.current.focus();
      select(el.current, false);
    },
    selectAll: () => {
      if (!el.current) return;
      el.current.focus();
      select(el.current, true);
    },
    element: () => el.current,
  }));

  // A title changed elsewhere (undo, a reload from disk) replaces the field's text unless the
  // person is typing in it. Out of focus the field shows the title as read (a README's badges
  // and links as their text); in focus, the heading as written, to edit.
  const shown = plainTitle(p.text);
  useEffect(() => {
    const h = el.current;
    if (h && document.activeElement !== h && h.textContent !== shown) h.textContent = shown;
  }, [shown]);

  return (
    <h1
      ref={el}
      className={`note-title${p.ended ? " ended" : ""}`}
      role="textbox"
      aria-label="Title"
      aria-readonly={!p.editable}
      data-placeholder={p.placeholder}
      contentEditable={p.editable ? "plaintext-only" : false}
      suppressContentEditableWarning
      spellCheck={p.editable}
      onFocus={(e) => {
        const h = e.currentTarget;
        if (p.editable && h.textContent !== p.text) {
          h.textContent = p.text;
          select(h, false);
        }
        p.onFocus();
      }}
      onBlur={(e) => {
        p.onBlur();
        e.currentTarget.textContent = plainTitle(p.text);
      }}
      onInput={(e) => {
        const h = e.currentTarget;
        const raw = h.innerText;
        if (raw.trim() === "") h.textContent = "";
        p.onChange(titleFromField(raw));
      }}
      onPaste={(e) => {
        // Plain text only, whatever the clipboard holds.
        e.preventDefault();
        document.execCommand("insertText", false, e.clipboardData.getData("text/plain"));
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === "Escape" || (e.key === "ArrowDown" && caretAtEnd(e.currentTarget))) {
          e.preventDefault();
          e.stopPropagation();
          p.onLeave();
        }
      }}
    />
  );
});
