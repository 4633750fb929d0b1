// Context menus: opened at a point or under a button, used by keyboard or pointer.
import { Check, ChevronRight } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { create } from "zustand";
import { useLayer } from "./layers";

export type MenuItem =
  | "separator"
  | { section: string }
  | { label: string; icon?: ReactNode; checked?: boolean; disabled?: boolean; reason?: string; danger?: boolean; hint?: string; items?: MenuItem[]; run?: () => void };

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
  // Placed before the layer takes the focus: a hidden menu cannot take it.
  const place = (el: HTMLElement) => {
    const w = el.offsetWidth;
    const h = el.offsetHeight;
    const left = anchor ? x - w : x;
    el.style.left = `${Math.max(6, Math.min(left, innerWidth - w - 6))}px`;
    el.style.top = `${Math.max(6, Math.min(y, innerHeight - h - 6))}px`;
  };
  useLayoutEffect(() => {
    const shut = () => close();
    window.addEventListener("resize", shut);
    window.addEventListener("blur", shut);
    return () => {
      window.removeEventListener("resize", shut);
      window.removeEventListener("blur", shut);
    };
  }, []);
  return (
    <MenuLevel
      items={items}
      label={label}
      place={place}
      onEscape={close}
      onOutside={(e) => !anchor?.contains(e.target as Node) && close()}
    />
  );
}

type Level = {
  items: MenuItem[];
  label: string;
  place: (el: HTMLElement) => void;
  onEscape: () => void;
  onOutside?: (e: PointerEvent) => void;
  onBack?: () => void;
  onPointerEnter?: () => void;
  focusFirst?: boolean;
};

type Entry = Exclude<MenuItem, "separator" | { section: string }>;

// One level of a menu: its entries, their keys, and the submenu opened from one of them.
function MenuLevel({ items, label, place, onEscape, onOutside, onBack, onPointerEnter, focusFirst }: Level) {
  const ref = useRef<HTMLDivElement>(null);
  const [sub, setSub] = useState<{ index: number; focus: boolean } | null>(null);
  const leaving = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useLayer(ref, { onEscape, onOutside });
  useLayoutEffect(() => {
    const el = ref.current!;
    place(el);
    el.style.visibility = "visible";
    if (focusFirst) entries()[0]?.focus();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => () => clearTimeout(leaving.current), []);
  const entries = () => [...ref.current!.querySelectorAll<HTMLElement>(':scope > [role="menuitem"]:not([aria-disabled="true"]), :scope > [role="menuitem"][data-reason]')];
  const move = (f: (i: number, n: number) => number) => {
    const list = entries();
    if (!list.length) return;
    const i = list.indexOf(document.activeElement as HTMLElement);
    list[f(i, list.length)].focus();
  };
  const openSub = (index: number, focus: boolean) => {
    clearTimeout(leaving.current);
    setSub((s) => (s?.index === index && !focus ? s : { index, focus }));
  };
  const onKey = (e: React.KeyboardEvent) => {
    // Keys of a submenu reach its parent's handler through the component tree.
    if (e.target instanceof Node && !ref.current!.contains(e.target)) return;
    const at = Number((document.activeElement as HTMLElement | null)?.dataset.index ?? -1);
    const item = items[at];
    if (e.key === "ArrowDown") move((i, n) => (i + 1) % n);
    else if (e.key === "ArrowUp") move((i, n) => (i < 0 ? n - 1 : (i - 1 + n) % n));
    else if (e.key === "Home") move(() => 0);
    else if (e.key === "End") move((_, n) => n - 1);
    else if (e.key === "ArrowRight" && typeof item === "object" && "items" in item && item.items && !item.disabled) openSub(at, true);
    else if (e.key === "ArrowLeft" && onBack) onBack();
    else if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const list = entries();
      const i = list.indexOf(document.activeElement as HTMLElement);
      for (let k = 1; k <= list.length; k++) {
        const next = list[(i + k) % list.length];
        if (next.querySelector(".menu-label")?.textContent?.trim().toLowerCase().startsWith(e.key.toLowerCase())) {
          next.focus();
          break;
        }
      }
    } else return;
    e.preventDefault();
    e.stopPropagation();
  };
  const icons = items.some((i) => typeof i === "object" && "label" in i && (i.icon || i.checked !== undefined));
  const choose = (item: Entry, i: number) => {
    if (item.disabled) return;
    if (item.items) openSub(i, false);
    else {
      close();
      item.run?.();
    }
  };
  const open = sub && items[sub.index];
  return createPortal(
    <div ref={ref} role="menu" aria-label={label} tabIndex={-1} className="menu" style={{ visibility: "hidden" }} onKeyDown={onKey} onPointerEnter={onPointerEnter} onContextMenu={(e) => e.preventDefault()}>
      {items.map((item, i) => {
        if (item === "separator") return <div key={i} role="separator" className="menu-sep" />;
        if ("section" in item) return <div key={i} className="menu-section">{item.section}</div>;
        const off = !!item.disabled;
        return (
          <div
            key={i}
            role="menuitem"
            tabIndex={-1}
            data-index={i}
            aria-disabled={off || undefined}
            aria-haspopup={item.items ? "menu" : undefined}
            aria-expanded={item.items ? sub?.index === i : undefined}
            data-reason={off && item.reason ? "" : undefined}
            data-tip={off ? item.reason : undefined}
            className={`menu-item${item.danger ? " danger" : ""}${sub?.index === i ? " open" : ""}`}
            onPointerEnter={() => {
              if (item.items && !off) openSub(i, false);
              else if (sub) {
                clearTimeout(leaving.current);
                leaving.current = setTimeout(() => setSub(null), 200);
              }
            }}
            onClick={() => choose(item, i)}
            onKeyDown={(e) => {
              if ((e.key === "Enter" || e.key === " ") && !off) {
                e.preventDefault();
                if (item.items) openSub(i, true);
                else choose(item, i);
              }
            }}
          >
            {icons && <span className="menu-icon">{item.checked ? <Check size={14} /> : item.icon}</span>}
            <span className="menu-label">{item.label}</span>
            {item.hint && <kbd>{item.hint}</kbd>}
            {item.items && <ChevronRight size={14} className="menu-chevron" />}
          </div>
        );
      })}
      {open && typeof open === "object" && "items" in open && open.items && (
          <MenuLevel
            key={sub.index}
            items={open.items}
            label={open.label}
            focusFirst={sub.focus}
            place={(el) => placeBeside(el, ref.current!.querySelector<HTMLElement>(`[data-index="${sub.index}"]`)!)}
            onEscape={() => closeSub(sub.index)}
            onBack={() => closeSub(sub.index)}
            onPointerEnter={() => clearTimeout(leaving.current)}
          />
      )}
    </div>,
    document.body,
  );

  function closeSub(index: number) {
    setSub(null);
    ref.current?.querySelector<HTMLElement>(`[data-index="${index}"]`)?.focus();
  }
}

// A submenu beside its entry, on the left when it does not fit on the right.
function placeBeside(el: HTMLElement, entry: HTMLElement): void {
  const r = entry.getBoundingClientRect();
  const w = el.offsetWidth;
  const h = el.offsetHeight;
  const left = r.right + 2 + w <= innerWidth - 6 ? r.right + 2 : Math.max(6, r.left - w - 2);
  el.style.left = `${left}px`;
  el.style.top = `${Math.max(6, Math.min(r.top - 5, innerHeight - h - 6))}px`;
}
