// The bookmarks section of the explorer: notes, headings and searches kept at hand, folded and
// unfolded from its head, reordered by dragging a row.
import { ChevronRight, FileText, Hash, Search, X } from "lucide-react";
import { useRef, useState } from "react";
import { bookmarkDrop, bookmarkLabel, type Bookmark } from "../lib/explorer";
import { mac } from "../state/commands";
import { openPath } from "../state/shell";
import { openSearch } from "../state/side";
import { previewHandlers } from "../ui/NotePreview";
import { moveBookmark, removeBookmark, useBookmarks, useBookmarksOpen } from "./bookmarks";
import { requestJump } from "./jump";

type Drag = { from: number; target: number; to: number };

export function BookmarksSection() {
  const list = useBookmarks((s) => s.list);
  const open = useBookmarksOpen((s) => s.open);
  const [drag, setDrag] = useState<Drag | null>(null);
  const rows = useRef<HTMLDivElement>(null);
  if (list.length === 0) return null;

  // A press becomes a drag once the pointer has moved 4 pixels up or down; the click that ends a
  // drag does not open the row.
  const press = (e: React.PointerEvent, from: number) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button.bookmark-remove")) return;
    const startY = e.clientY;
    let current: Drag | null = null;
    const middles = () => [...(rows.current?.querySelectorAll<HTMLElement>("[data-bookmark]") ?? [])].map((r) => {
      const b = r.getBoundingClientRect();
      return b.top + b.height / 2;
    });
    const move = (m: PointerEvent) => {
      if (!current && Math.abs(m.clientY - startY) < 4) return;
      current = { from, ...bookmarkDrop(middles(), m.clientY, from) };
      setDrag(current);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      if (!current) return;
      setDrag(null);
      moveBookmark(current.from, current.to);
      const swallow = (c: MouseEvent) => (c.stopPropagation(), c.preventDefault());
      window.addEventListener("click", swallow, { capture: true, once: true });
      setTimeout(() => window.removeEventListener("click", swallow, true), 0);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  return (
    <div className="bookmarks" aria-label="Bookmarks">
      <button className="explorer-section bookmarks-head" aria-expanded={open} onClick={() => useBookmarksOpen.setState({ open: !open })}>
        <ChevronRight size={11} className={`chevron${open ? " open" : ""}`} /> Bookmarks
      </button>
      {open && (
        <div ref={rows} className="bookmark-rows" role="list">
          {list.map((b, i) => {
            const label = bookmarkLabel(b);
            const moving = drag && drag.to !== drag.from;
            const bar = moving && drag.target === i ? " bar-above" : moving && drag.target === list.length && i === list.length - 1 ? " bar-below" : "";
            return (
              <div
                key={keyOf(b)}
                role="listitem"
                data-bookmark
                className={`explorer-row bookmark ${b.type}${drag?.from === i ? " lifted" : ""}${bar}`}
                tabIndex={-1}
                data-tip={b.type === "search" ? `Search “${b.query}”` : b.path}
                {...(b.type === "search" ? {} : previewHandlers(b.type === "heading" ? { path: b.path, heading: b.subpath.replace(/^#/, "") } : { path: b.path }))}
                onPointerDown={(e) => press(e, i)}
                onClick={(e) => openBookmark(b, mac ? e.metaKey : e.ctrlKey)}
                onKeyDown={(e) => e.key === "Enter" && openBookmark(b, mac ? e.metaKey : e.ctrlKey)}
              >
                {b.type === "search" ? <Search size={12} className="row-icon" /> : b.type === "heading" ? <Hash size={12} className="row-icon" /> : <FileText size={12} className="row-icon" />}
                <span className="row-label">{label}</span>
                <button
                  className="bookmark-remove"
                  aria-label={`Remove the bookmark ${label}`}
                  data-tip="Remove bookmark"
                  onClick={(e) => {
                    e.stopPropagation();
                    removeBookmark(i);
                  }}
                >
                  <X size={11} />
                </button>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}

const keyOf = (b: Bookmark) => (b.type === "search" ? `s:${b.query}` : b.type === "heading" ? `h:${b.path}${b.subpath}` : `f:${b.path}`);

function openBookmark(b: Bookmark, beside: boolean): void {
  if (b.type === "search") return openSearch(b.query);
  if (b.type === "heading") requestJump(b.path, { heading: b.subpath.replace(/^#/, "") });
  openPath(b.path, beside);
}
