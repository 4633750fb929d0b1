// The layer stack behind every floating surface (what Escape and a press elsewhere close), the
// modal dialog and the anchored popover.
//
// One rule holds for every modal layer (the dialogs, the palette and the switcher, the cortex
// picker): one at a time (opening one closes the modal layer below it, which hands on where the
// focus returns), the focus stays inside it, the workspace's shortcuts are inert behind it
// (`covered`), and the first Escape closes it, whatever inside or behind it has the focus.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { focusQuietly } from "./Tooltips";

type Layer = {
  el: () => HTMLElement | null;
  escape?: () => void;
  outside?: (e: PointerEvent) => void;
  modal: boolean;
  // Where the focus goes back to when the layer closes.
  before: HTMLElement | null;
};
const stack: Layer[] = [];

// What covers the workspace: "none", a modal layer that Escape closes ("closable"), or one that
// only its own buttons close ("fixed", the first-run welcome).
export function covered(): "none" | "closable" | "fixed" {
  const modal = stack.filter((l) => l.modal);
  if (modal.length === 0) return "none";
  return modal.some((l) => !l.escape) ? "fixed" : "closable";
}

function topModal(): Layer | undefined {
  for (let i = stack.length - 1; i >= 0; i--) if (stack[i].modal) return stack[i];
  return undefined;
}

// Whether a modal layer covers `el` (it is open and `el` is not inside it).
export function coveredAt(el: Element): boolean {
  const modal = topModal();
  return !!modal && !modal.el()?.contains(el);
}

// Called whenever a layer opens or closes; returns the unsubscribe.
const watchers = new Set<() => void>();
export function onLayersChange(fn: () => void): () => void {
  watchers.add(fn);
  return () => watchers.delete(fn);
}
const layersChanged = () => {
  for (const fn of [...watchers]) fn();
};

function onKey(e: KeyboardEvent): void {
  const top = stack[stack.length - 1];
  if (!top) return;
  if (e.key === "Escape" && !e.defaultPrevented && !e.isComposing) {
    e.preventDefault();
    e.stopPropagation();
    top.escape?.();
  } else if (e.key === "Tab") {
    const el = top.el();
    if (!el) return;
    const items = focusables(el);
    if (items.length === 0) {
      e.preventDefault();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    const active = document.activeElement;
    if (e.shiftKey && (active === first || active === el || !el.contains(active))) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && (active === last || !el.contains(active))) {
      e.preventDefault();
      first.focus();
    }
  }
}

// Focus that leaves the top modal layer for anything outside it and the layers above it (a field
// behind it focusing itself when an answer arrives, say) is taken back.
function onFocusIn(e: FocusEvent): void {
  const modal = topModal();
  if (!modal) return;
  const target = e.target as Node;
  const above = stack.slice(stack.indexOf(modal));
  if (above.some((l) => l.el()?.contains(target))) return;
  const el = modal.el();
  if (!el) return;
  const items = focusables(el);
  focusQuietly(items.find((x) => x.matches("input, textarea")) ?? items[0] ?? el);
}

function onPress(e: PointerEvent): void {
  const target = e.target as Node;
  // From the top down: a press outside a layer and every layer above it closes that layer.
  const layers = [...stack];
  for (let i = layers.length - 1; i >= 0; i--) {
    const inside = layers.slice(i).some((l) => l.el()?.contains(target));
    if (!inside) layers[i].outside?.(e);
  }
}

function push(layer: Layer): () => void {
  if (stack.length === 0) {
    // Capture: Escape reaches the top layer before any handler of the page behind it.
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", onPress, true);
    document.addEventListener("focusin", onFocusIn, true);
  }
  stack.push(layer);
  layersChanged();
  return () => {
    const i = stack.indexOf(layer);
    if (i >= 0) stack.splice(i, 1);
    if (stack.length === 0) {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener("focusin", onFocusIn, true);
    }
    layersChanged();
  };
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

export function focusables(el: HTMLElement): HTMLElement[] {
  return [...el.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((x) => x.offsetParent !== null || x === document.activeElement);
}

export function useLayer(
  ref: RefObject<HTMLElement | null>,
  o: { onEscape?: () => void; onOutside?: (e: PointerEvent) => void; initialFocus?: RefObject<HTMLElement | null>; modal?: boolean },
): void {
  const opts = useRef(o);
  opts.current = o;
  useEffect(() => {
    const modal = !!opts.current.modal;
    let before = document.activeElement as HTMLElement | null;
    // A modal layer replaces the closable modal layers below it, and returns the focus to where
    // they would have.
    const replaced = modal ? stack.filter((l) => l.modal && l.escape) : [];
    for (const l of [...replaced].reverse()) if (before && l.el()?.contains(before)) before = l.before;
    const layer: Layer = {
      el: () => ref.current,
      escape: opts.current.onEscape && (() => opts.current.onEscape?.()),
      outside: (e) => opts.current.onOutside?.(e),
      modal,
      before,
    };
    const pop = push(layer);
    for (const l of replaced) l.escape?.();
    const el = ref.current;
    const initial = opts.current.initialFocus?.current;
    if (initial) focusQuietly(initial);
    else if (el && !el.contains(document.activeElement)) focusQuietly(el);
    return () => {
      pop();
      const active = document.activeElement;
      if ((!active || active === document.body || el?.contains(active)) && layer.before?.isConnected) focusQuietly(layer.before);
    };
  }, [ref]);
}

export function Dialog(props: {
  label: string;
  className?: string;
  onClose?: () => void;
  onEscape?: () => void;
  initialFocus?: RefObject<HTMLElement | null>;
  backdrop?: string;
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useLayer(ref, { onEscape: props.onEscape ?? props.onClose, initialFocus: props.initialFocus, modal: true });
  return createPortal(
    <div className={`backdrop ${props.backdrop ?? ""}`} onPointerDown={(e) => e.target === e.currentTarget && props.onClose?.()}>
      <div ref={ref} role="dialog" aria-modal="true" aria-label={props.label} tabIndex={-1} className={`dialog ${props.className ?? ""}`}>
        {props.children}
      </div>
    </div>,
    document.body,
  );
}

export type Placement = "bottom-start" | "bottom-end" | "right-start" | "right-end";

export function Popover(props: {
  anchor: RefObject<HTMLElement | null>;
  placement?: Placement;
  offset?: number;
  shift?: number;
  pad?: number;
  role?: "dialog" | "menu" | "listbox";
  label: string;
  className?: string;
  onClose: () => void;
  ignore?: RefObject<HTMLElement | null>[];
  initialFocus?: RefObject<HTMLElement | null>;
  onKeyDown?: (e: React.KeyboardEvent) => void;
  // An overlay of its own rather than a part of the page: modal (see above).
  modal?: boolean;
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  useLayer(ref, {
    modal: props.modal,
    onEscape: props.onClose,
    onOutside: (e) => {
      if (props.ignore?.some((r) => r.current?.contains(e.target as Node))) return;
      props.onClose();
    },
    initialFocus: props.initialFocus,
  });
  useLayoutEffect(() => {
    const place = () => {
      const a = props.anchor.current?.getBoundingClientRect();
      const el = ref.current;
      if (!a || !el) return;
      const pad = props.pad ?? 8;
      const offset = props.offset ?? 0;
      const shift = props.shift ?? 0;
      const w = el.offsetWidth;
      const h = el.offsetHeight;
      const clampX = (x: number) => Math.max(pad, Math.min(x, window.innerWidth - w - pad));
      switch (props.placement ?? "bottom-start") {
        case "bottom-start":
          return setPos({ left: clampX(a.left + shift), top: a.bottom + offset });
        case "bottom-end":
          return setPos({ left: clampX(a.right - w - shift), top: a.bottom + offset });
        case "right-start": {
          const left = a.right + offset + w <= window.innerWidth - pad ? a.right + offset : Math.max(pad, a.left - w - offset);
          return setPos({ left, top: Math.max(pad, Math.min(a.top - shift, window.innerHeight - h - pad)) });
        }
        case "right-end":
          return setPos({ left: a.right + offset, top: a.bottom - h });
      }
    };
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [props.anchor, props.placement, props.offset, props.shift, props.pad]);
  return createPortal(
    <div
      ref={ref}
      role={props.role ?? "dialog"}
      aria-label={props.label}
      tabIndex={-1}
      className={`popover ${props.className ?? ""}`}
      // Unplaced it is transparent, not hidden: the layer's first focus lands before the place is
      // known, and a hidden element refuses focus (the keyboard would be left on the page).
      style={{ left: pos?.left ?? 0, top: pos?.top ?? 0, opacity: pos ? undefined : 0 }}
      onKeyDown={props.onKeyDown}
    >
      {props.children}
    </div>,
    document.body,
  );
}
