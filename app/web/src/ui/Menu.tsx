// Context menus: opened at a point or under a button, used by keyboard or pointer.
import { Check } from "lucide-react";
import { useLayoutEffect, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { create } from "zustand";
import { useLayer } from "./layers";

export type MenuItem =
  | "separator"
  | { section: string }
  | { label: string; icon?: ReactNode; checked?: boolean; disabled?: boolean; reason?: string; danger?: boolean; hint?: string; run?: () => void };

type Open = { items: MenuItem[]; x: number; y: number; label: string; anchor?: HTMLElement };
export const useMenu = create<{ open: Open | null }>(() => ({ open: null }));

export function openMenuAt(label: string, items: MenuItem[], x: number, y: number): void {
  useMenu.setState({ open: { items, x: x + 2, y: y + 2, label } });
}

export function openMenuUnder(label: string, items: MenuItem[], anchor: HTMLElement): void {
  const r = anchor.getBoundingClientRect();
  useMenu.setState({ open: { items, x: r.right, y: r.bottom + 4, label, anchor } });
}

const close = () => useMenu.setState({ open: null });

export function MenuLayer() {
  const open = useMenu((s) => s.open);
  return open ? <ContextMenu key={`${open.x},${open.y},${open.label}`} {...open} /> : null;
}

function ContextMenu({ items, x, y, label, anchor }: Open) {
  const ref = useRef<HTMLDivElement>(null);
  useLayer(ref, { onEscape: close, onOutside: (e) => !anchor?.contains(e.target as Node) && close() });
  // Placed before the layer takes the focus: a hidden menu cannot take it.
  useLayoutEffect(() => {
    const el = ref.current!;
    const w = el.offsetWidth;
    const h = el.offsetHeight;
    const left = anchor ? x - w : x;
    el.style.left = `${Math.max(6, Math.min(left, innerWidth - w - 6))}px`;
    el.style.top = `${Math.max(6, Math.min(y, innerHeight - h - 6))}px`;
    el.style.visibility = "visible";
    const shut = () => close();
    window.addEventListener("resize", shut);
    window.addEventListener("blur", shut);
    return () => {
      window.removeEventListener("resize", shut);
      window.removeEventListener("blur", shut);
    };
  }, [x, y, anchor]);
  const entries = () => [...ref.current!.querySelectorAll<HTMLElement>('[role="menuitem"]:not([aria-disabled="true"]), [role="menuitem"][data-reason]')];
  const move = (f: (i: number, n: number) => number) => {
    const list = entries();
    if (!list.length) return;
    const i = list.indexOf(document.activeElement as HTMLElement);
    list[f(i, list.length)].focus();
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") move((i, n) => (i + 1) % n);
    else if (e.key === "ArrowUp") move((i, n) => (i < 0 ? n - 1 : (i - 1 + n) % n));
    else if (e.key === "Home") move(() => 0);
    else if (e.key === "End") move((_, n) => n - 1);
    else if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const list = entries();
      const i = list.indexOf(document.activeElement as HTMLElement);
      for (let k = 1; k <= list.length; k++) {
        const item = list[(i + k) % list.length];
        if (item.textContent?.trim().toLowerCase().startsWith(e.key.toLowerCase())) {
          item.focus();
          break;
        }
      }
    } else return;
    e.preventDefault();
  };
  const icons = items.some((i) => typeof i === "object" && "label" in i && (i.icon || i.checked !== undefined));
  return createPortal(
    <div ref={ref} role="menu" aria-label={label} tabIndex={-1} className="menu" style={{ visibility: "hidden" }} onKeyDown={onKey} onContextMenu={(e) => e.preventDefault()}>
      {items.map((item, i) => {
        if (item === "separator") return <div key={i} role="separator" className="menu-sep" />;
        if ("section" in item) return <div key={i} className="menu-section">{item.section}</div>;
        const off = !!item.disabled;
        return (
          <div
            key={i}
            role="menuitem"
            tabIndex={-1}
            aria-disabled={off || undefined}
            data-reason={off && item.reason ? "" : undefined}
            data-tip={off ? item.reason : undefined}
            className={`menu-item${item.danger ? " danger" : ""}`}
            onClick={() => {
              if (off) return;
              close();
              item.run?.();
            }}
            onKeyDown={(e) => {
              if ((e.key === "Enter" || e.key === " ") && !off) {
                e.preventDefault();
                close();
                item.run?.();
              }
            }}
          >
            {icons && <span className="menu-icon">{item.checked ? <Check size={14} /> : item.icon}</span>}
            <span className="menu-label">{item.label}</span>
            {item.hint && <kbd>{item.hint}</kbd>}
          </div>
        );
      })}
    </div>,
    document.body,
  );
}
