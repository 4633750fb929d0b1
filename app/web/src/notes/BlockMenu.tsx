// The block menu's popover: the ranked blocks under the "/", grouped by section while nothing is
// typed, following the text as it scrolls, never taking the focus from the text.
import {
  ArrowLeftRight, Box, Calendar, CalendarDays, ChartColumn, ChartGantt, ChartLine, ChartPie, CircleDot, Clock, Code, FileInput, Globe, Grid2x2,
  Hash, Heading1, Heading2, Heading3, Image, Link, List, ListOrdered, ListTodo, MessageSquareWarning, Mic, Minus, Network, Quote, Radical, Sigma,
  Table, Workflow, type LucideIcon,
} from "lucide-react";
import { Fragment, useEffect, useLayoutEffect, useRef } from "react";
import { createPortal } from "react-dom";
import { chooseBlock, setBlockMenuActive, type BlockHost, type BlockMenuModel } from "./blockMenu";

const ICONS: Record<string, LucideIcon> = {
  h1: Heading1, h2: Heading2, h3: Heading3, quote: Quote, callout: MessageSquareWarning, divider: Minus, code: Code, math: Sigma,
  "math-inline": Radical, table: Table, bullets: List, numbers: ListOrdered, task: ListTodo, link: Link, "link-heading": Hash,
  "web-link": Globe, embed: FileInput, date: Calendar, daily: CalendarDays, image: Image, dictation: Mic, flowchart: Workflow,
  sequence: ArrowLeftRight, mindmap: Network, timeline: Clock, gantt: ChartGantt, state: CircleDot, class: Box, pie: ChartPie,
  bar: ChartColumn, line: ChartLine, quadrant: Grid2x2,
};

const WIDTH = 290;

export function BlockMenu({ model, host }: { model: BlockMenuModel; host: BlockHost }) {
  const ref = useRef<HTMLDivElement>(null);
  const { view, pos, items, active, query } = model;

  // 4 pixels below the "/" and 8 to its left, inside the window; above it when only that fits.
  const place = () => {
    const el = ref.current;
    if (!el) return;
    const at = view.coordsAtPos(pos);
    if (!at) {
      el.style.visibility = "hidden";
      return;
    }
    el.style.maxHeight = `${Math.min(360, innerHeight * 0.6)}px`;
    const h = el.offsetHeight;
    let top = at.bottom + 4;
    if (top + h > innerHeight - 8 && at.top - 4 - h >= 8) top = at.top - 4 - h;
    el.style.left = `${Math.max(8, Math.min(at.left - 8, innerWidth - WIDTH - 8))}px`;
    el.style.top = `${top}px`;
    el.style.visibility = "visible";
  };
  useLayoutEffect(place);
  useEffect(() => {
    window.addEventListener("scroll", place, true);
    window.addEventListener("resize", place);
    return () => {
      window.removeEventListener("scroll", place, true);
      window.removeEventListener("resize", place);
    };
  });
  useLayoutEffect(() => {
    ref.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.scrollIntoView({ block: "nearest" });
  }, [active, query]);

  const row = (i: number) => {
    const b = items[i];
    const Icon = ICONS[b.id] ?? Minus;
    return (
      <div
        key={b.id}
        role="option"
        aria-selected={i === active}
        className={`block-row${i === active ? " active" : ""}`}
        onPointerMove={() => setBlockMenuActive(view, i)}
        onClick={() => chooseBlock(view, i, host)}
      >
        <Icon size={15} className="block-icon" />
        <span className="block-label">{b.label}</span>
        {b.hint && <span className="block-hint">{b.hint}</span>}
      </div>
    );
  };
  return createPortal(
    <div ref={ref} className="block-menu" role="listbox" aria-label="Insert a block" style={{ visibility: "hidden", width: WIDTH }} onMouseDown={(e) => e.preventDefault()}>
      {items.length === 0 && <div className="block-empty">No blocks match “{query}”</div>}
      {query.trim() === ""
        ? items.map((b, i) => (
            <Fragment key={b.id}>
              {(i === 0 || items[i - 1].section !== b.section) && <div className="block-section" role="presentation">{b.section}</div>}
              {row(i)}
            </Fragment>
          ))
        : items.map((_, i) => row(i))}
    </div>,
    document.body,
  );
}
