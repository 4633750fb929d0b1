// The picker dialog shared by the palette, the quick switcher and the other pickers: a search
// field above a list box, used by keyboard or pointer.
import { useCallback, useEffect, useId, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { mac } from "../state/commands";
import { Dialog } from "./layers";
import { RowWindow } from "./rowWindow";

export type PickerProps<T> = {
  label: string;
  placeholder: string;
  query: string;
  setQuery: (q: string) => void;
  items: T[];
  render: (item: T, active: boolean) => ReactNode;
  onPick: (item: T, mods: { mod: boolean; shift: boolean }) => void;
  onKey?: (e: React.KeyboardEvent) => boolean;
  onClose: () => void;
  empty?: string;
  footer?: ReactNode;
  className?: string;
  // The query the items are for, where they follow the field later (ranked off the key's path):
  // the list box carries it, so whoever waits for the list knows when it has caught up.
  itemsFor?: string;
};

export function Picker<T>(p: PickerProps<T>) {
  const [active, setActive] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const id = useId();
  useEffect(() => setActive(0), [p.query]);
  const at = Math.min(active, Math.max(0, p.items.length - 1));
  useLayoutEffect(() => {
    list.current?.querySelector<HTMLElement>(`[data-index="${at}"]`)?.scrollIntoView({ block: "nearest" });
  }, [at]);

  const page = () => Math.max(1, Math.floor((list.current?.clientHeight || 320) / 40));
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (p.onKey?.(e)) return;
    const n = p.items.length;
    switch (e.key) {
      case "ArrowDown":
        setActive(n ? (at + 1) % n : 0);
        break;
      case "ArrowUp":
        setActive(n ? (at - 1 + n) % n : 0);
        break;
      case "PageDown":
        setActive(Math.min(n - 1, at + page()));
        break;
      case "PageUp":
        setActive(Math.max(0, at - page()));
        break;
      case "Enter":
        if (n) p.onPick(p.items[at], { mod: mac ? e.metaKey : e.ctrlKey, shift: e.shiftKey });
        break;
      case "Tab":
        break;
      default:
        return;
    }
    e.preventDefault();
    e.stopPropagation();
  };

  // Only the rows in view are drawn (a switcher's hundred matches are a screenful of rows), and
  // they are drawn again only when the items, the active one or the view change, never for a
  // key that only changed the field: a key's frame then paints the field alone. A caller gives
  // new items whenever what its rows show changes.
  const row = useCallback(
    (i: number) => {
      const item = p.items[i];
      return (
        <div
          data-row-slot
          id={`${id}-${i}`}
          data-index={i}
          role="option"
          aria-selected={i === at}
          className={`picker-item${i === at ? " active" : ""}`}
          onPointerMove={() => i !== at && setActive(i)}
          onPointerDown={(e) => e.preventDefault()}
          onClick={(e) => p.onPick(item, { mod: mac ? e.metaKey : e.ctrlKey, shift: e.shiftKey })}
        >
          {p.render(item, i === at)}
        </div>
      );
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [p.items, at],
  );
  const keep = useMemo(() => [at], [at]);

  return (
    <Dialog label={p.label} className={`picker ${p.className ?? ""}`} onClose={p.onClose} initialFocus={input}>
      <input
        ref={input}
        className="picker-input"
        role="combobox"
        aria-expanded="true"
        aria-controls={id}
        aria-activedescendant={p.items.length ? `${id}-${at}` : undefined}
        aria-label={p.label}
        placeholder={p.placeholder}
        value={p.query}
        spellCheck={false}
        onChange={(e) => p.setQuery(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <div ref={list} id={id} role="listbox" className="picker-list" aria-label={p.label} data-query={p.itemsFor}>
        {p.items.length === 0 && p.empty && <div className="picker-empty">{p.empty}</div>}
        <RowWindow count={p.items.length} guess={34} keep={keep} row={row} />
      </div>
      {p.footer && <div className="picker-foot">{p.footer}</div>}
    </Dialog>
  );
}

// A text with some characters marked.
export function Marked({ text, marks }: { text: string; marks: number[] }) {
  if (!marks.length) return <>{text}</>;
  const set = new Set(marks);
  const out: ReactNode[] = [];
  let run = "";
  let on = false;
  const flush = (k: number) => {
    if (run) out.push(on ? <mark key={k}>{run}</mark> : run);
    run = "";
  };
  [...text.split("")].forEach((c, i) => {
    if (set.has(i) !== on) {
      flush(i);
      on = set.has(i);
    }
    run += c;
  });
  flush(text.length);
  return <>{out}</>;
}
