// The note preview: holding Ctrl (⌘ on a Mac) over a link, citation, row or chip that names a note
// shows that note's text in a popup beside it, 120 ms later; it stays while the pointer moves into
// it and goes 300 ms after the pointer left both. One popup serves the whole window.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { createPortal } from "react-dom";
import { create } from "zustand";
import { api } from "../bridge/facade";
import { previewText } from "../lib/markdown";
import { placePreview, PREVIEW_MAX_HEIGHT } from "../lib/notePreview";
import { requestJump } from "../notes/jump";
import { mac } from "../state/commands";
import { openPath } from "../state/shell";
import { MarkdownReply } from "./MarkdownReply";

export type PreviewTarget = { path: string; heading?: string };

const SHOW_MS = 120;
const HIDE_MS = 300;

const usePreview = create<{ shown: { target: PreviewTarget; el: HTMLElement } | null }>(() => ({ shown: null }));

let pending: { el: HTMLElement; target: PreviewTarget } | null = null;
let showTimer: ReturnType<typeof setTimeout> | undefined;
let hideTimer: ReturnType<typeof setTimeout> | undefined;

const held = (e: { ctrlKey: boolean; metaKey: boolean }) => (mac ? e.metaKey : e.ctrlKey);

function schedule(): void {
  clearTimeout(hideTimer);
  clearTimeout(showTimer);
  const p = pending;
  showTimer = setTimeout(() => {
    if (p && pending === p && p.el.isConnected) usePreview.setState({ shown: { target: p.target, el: p.el } });
  }, SHOW_MS);
}

function hideSoon(): void {
  clearTimeout(hideTimer);
  hideTimer = setTimeout(hidePreview, HIDE_MS);
}

export function hidePreview(): void {
  clearTimeout(showTimer);
  clearTimeout(hideTimer);
  if (usePreview.getState().shown) usePreview.setState({ shown: null });
}

// The pointer came onto, or moves on, an element that names a note.
export function previewOver(el: HTMLElement, target: PreviewTarget, e: { ctrlKey: boolean; metaKey: boolean }): void {
  if (pending?.el !== el) {
    pending = { el, target };
    if (held(e)) schedule();
  } else if (held(e) && !usePreview.getState().shown) schedule();
}

export function previewLeave(el: HTMLElement): void {
  if (pending?.el !== el) return;
  pending = null;
  clearTimeout(showTimer);
  hideSoon();
}

// What a link, row or chip attaches to take part in previews.
export function previewHandlers(target: PreviewTarget) {
  const over = (e: ReactPointerEvent<HTMLElement>) => previewOver(e.currentTarget, target, e);
  return { onPointerEnter: over, onPointerMove: over, onPointerLeave: (e: ReactPointerEvent<HTMLElement>) => previewLeave(e.currentTarget) };
}

if (typeof window !== "undefined") {
  window.addEventListener(
    "keydown",
    (e) => {
      if (e.key === (mac ? "Meta" : "Control") && pending && !e.repeat) schedule();
      else if (e.key === "Escape" && usePreview.getState().shown) {
        e.preventDefault();
        e.stopPropagation();
        hidePreview();
      }
    },
    true,
  );
}

type Read = { path: string; text: string } | { path: string; error: string } | null;

export function NotePreview() {
  const shown = usePreview((s) => s.shown);
  const [read, setRead] = useState<Read>(null);
  const path = shown?.target.path;
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!path) return;
    let live = true;
    setRead(null);
    api.readNote(path).then(
      (n) => live && setRead({ path, text: n.content }),
      (e) => live && setRead({ path, error: e instanceof Error ? e.message : String(e) }),
    );
    return () => void (live = false);
  }, [path]);
  useEffect(() => {
    if (!shown) return;
    // A scroll moves the element away from the popup; a press elsewhere (a click on the link
    // itself opens its note) leaves the preview behind.
    const gone = (e: Event) => !box.current?.contains(e.target as Node) && hidePreview();
    window.addEventListener("scroll", gone, true);
    window.addEventListener("pointerdown", gone, true);
    return () => {
      window.removeEventListener("scroll", gone, true);
      window.removeEventListener("pointerdown", gone, true);
    };
  }, [shown]);
  if (!shown) return null;
  const { target, el } = shown;
  const r = el.getBoundingClientRect();
  const place = placePreview(r, window.innerWidth, window.innerHeight);
  const current = read && read.path === target.path ? read : null;
  const open = () => {
    hidePreview();
    if (target.heading) requestJump(target.path, { heading: target.heading });
    openPath(target.path);
  };
  return createPortal(
    <div
      ref={box}
      className="note-preview"
      role="dialog"
      aria-label="Note preview"
      style={{ left: place.left, width: place.width, top: place.top, bottom: place.bottom, maxHeight: PREVIEW_MAX_HEIGHT }}
      onPointerEnter={() => clearTimeout(hideTimer)}
      onPointerLeave={hideSoon}
      onClick={open}
    >
      {!current ? (
        <p className="note-preview-note">Loading…</p>
      ) : "error" in current ? (
        <p className="note-preview-note">Couldn't read the note: {current.error}</p>
      ) : (
        <MarkdownReply text={previewText(current.text, target.heading)} />
      )}
    </div>,
    document.body,
  );
}
