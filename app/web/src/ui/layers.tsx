// The layer stack behind every floating surface (what Escape and a press elsewhere close), the
// modal dialog and the anchored popover.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";

type Layer = { el: () => HTMLElement | null; escape?: () => void; outside?: (e: PointerEvent) => void };
const stack: Layer[] = [];

function onKey(e: KeyboardEvent): void {
  const top = stack[stack.length - 1];
  if (!top) return;
  if (e.key === "Escape" && !e.defaultPrevented) {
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
    window.addEventListener("keydown", onKey);
    window.addEventListener("pointerdown", onPress, true);
  }
  stack.push(layer);
  return () => {
    const i = stack.indexOf(layer);
    if (i >= 0) stack.splice(i, 1);
    if (stack.length === 0) {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("pointerdown", onPress, true);
    }
  };
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

export function focusables(el: HTMLElement): HTMLElement[] {
  return [...el.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((x) => x.offsetParent !== null || x === document.activeElement);
}

export function useLayer(
  ref: RefObject<HTMLElement | null>,
  o: { onEscape?: () => void; onOutside?: (e: PointerEvent) => void; initialFocus?: RefObject<HTMLElement | null> },
): void {
  const opts = useRef(o);
  opts.current = o;
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const pop = push({ el: () => ref.current, escape: () => opts.current.onEscape?.(), outside: (e) => opts.current.onOutside?.(e) });
    const el = ref.current;
    const initial = opts.current.initialFocus?.current;
    if (initial) initial.focus({ preventScroll: true });
    else if (el && !el.contains(document.activeElement)) el.focus({ preventScroll: true });
    return () => {
      pop();
      const active = document.activeElement;
      if ((!active || active === document.body || el?.contains(active)) && before?.isConnected) before.focus({ preventScroll: true });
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
  useLayer(ref, { onEscape: props.onEscape ?? props.onClose, initialFocus: props.initialFocus });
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
  role?: "dialog" | "menu";
  label: string;
  className?: string;
  onClose: () => void;
  ignore?: RefObject<HTMLElement | null>[];
  initialFocus?: RefObject<HTMLElement | null>;
  onKeyDown?: (e: React.KeyboardEvent) => void;
  children: ReactNode;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  useLayer(ref, {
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
