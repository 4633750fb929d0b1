// Dragging tabs and notes: a drag starts after 5 px with the main button held, a ghost follows
// the pointer, and on release the registered drop handlers are asked in order until one accepts.
import { create } from "zustand";
import type { Tab } from "../lib/layout";

// `tab` opens the item when it is dropped into the workspace; `move` lets the explorer move it.
export type DragItem = { tab?: Tab; label: string; move?: { path: string; isDir: boolean } };
export type DropHandler = {
  // Where a drop at (x, y) would land, or null; called while moving to show the drop zone.
  over(item: DragItem, x: number, y: number): unknown | null;
  drop(item: DragItem, target: unknown): void;
  priority?: boolean;
};

export const useDrag = create<{ item: DragItem | null; x: number; y: number; target: unknown | null; handler: DropHandler | null }>(() => ({
  item: null,
  x: 0,
  y: 0,
  target: null,
  handler: null,
}));

const handlers: DropHandler[] = [];
export function registerDrop(h: DropHandler): () => void {
  if (h.priority) handlers.unshift(h);
  else handlers.push(h);
  return () => {
    const i = handlers.indexOf(h);
    if (i >= 0) handlers.splice(i, 1);
  };
}

function find(item: DragItem, x: number, y: number): { handler: DropHandler | null; target: unknown | null } {
  for (const h of handlers) {
    const target = h.over(item, x, y);
    if (target !== null) return { handler: h, target };
  }
  return { handler: null, target: null };
}

// Starts watching a press that may become a drag.
export function pressToDrag(e: React.PointerEvent, item: DragItem): void {
  if (e.button !== 0) return;
  const sx = e.clientX;
  const sy = e.clientY;
  let dragging = false;
  const move = (m: PointerEvent) => {
    if (!dragging && Math.hypot(m.clientX - sx, m.clientY - sy) < 5) return;
    if (!dragging) {
      dragging = true;
      document.body.classList.add("dragging");
    }
    useDrag.setState({ item, x: m.clientX, y: m.clientY, ...find(item, m.clientX, m.clientY) });
  };
  const end = (drop: boolean) => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("keydown", key, true);
    if (!dragging) return;
    document.body.classList.remove("dragging");
    const { handler, target } = useDrag.getState();
    useDrag.setState({ item: null, target: null, handler: null });
    if (drop && handler && target !== null) handler.drop(item, target);
    // The click that ends a drag is swallowed.
    const swallow = (c: MouseEvent) => {
      c.stopPropagation();
      c.preventDefault();
    };
    window.addEventListener("click", swallow, { capture: true, once: true });
    setTimeout(() => window.removeEventListener("click", swallow, true), 0);
  };
  const up = () => end(true);
  const key = (k: KeyboardEvent) => {
    if (k.key === "Escape" && dragging) {
      k.preventDefault();
      k.stopPropagation();
      end(false);
    }
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
  window.addEventListener("keydown", key, true);
}
