// A long list of rows of one height that draws only what its scrolling box shows (and a few
// rows around it), reusing the drawn row elements as the view moves: the picker's list and the
// explorer's long folders.
import { Fragment, memo, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { rowSpan, windowPieces } from "../lib/rowWindow";

// Rows drawn beyond each edge of the view.
const OVERSCAN = 8;

// The nearest box around `el` that scrolls up and down.
function scrollerOf(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === "auto" || y === "scroll") return p;
  }
  return null;
}

// The rows `[first, end)` of `count` that the scroller around `list` shows, and a row's height
// (taken from a drawn row marked data-row-slot, `guess` until one is drawn).
// Also the slots its rows take: more than any span of the view can hold, so that a row keeps its
// slot (its element, and the focus it holds) as long as it stays in view.
function useRowSpan(list: RefObject<HTMLElement | null>, count: number, guess: number): { span: [number, number]; row: number; slots: number } {
  const [row, setRow] = useState(guess);
  const [view, setView] = useState(600);
  const [span, setSpan] = useState<[number, number]>(() => rowSpan(count, guess, 0, 600, OVERSCAN));
  const latest = useRef({ count, row });
  latest.current = { count, row };
  const measure = useRef<() => void>(() => {});
  useLayoutEffect(() => {
    const el = list.current;
    const scroller = el && scrollerOf(el);
    if (!el || !scroller) return;
    let frame = 0;
    measure.current = () => {
      const drawn = el.querySelector<HTMLElement>(":scope > [data-row-slot]");
      const height = drawn?.offsetHeight || latest.current.row;
      if (height !== latest.current.row) setRow(height);
      const top = scroller.getBoundingClientRect().top - el.getBoundingClientRect().top;
      const next = rowSpan(latest.current.count, height, top, top + scroller.clientHeight, OVERSCAN);
      setView(scroller.clientHeight);
      setSpan((s) => (s[0] === next[0] && s[1] === next[1] ? s : next));
    };
    const later = () => {
      if (!frame) frame = requestAnimationFrame(() => ((frame = 0), measure.current()));
    };
    scroller.addEventListener("scroll", later, { passive: true });
    const sized = new ResizeObserver(later);
    sized.observe(scroller);
    return () => {
      cancelAnimationFrame(frame);
      scroller.removeEventListener("scroll", later);
      sized.disconnect();
    };
  }, [list]);
  // Every drawing is measured before it paints: a new count, or rows above the list that opened
  // or closed and moved it within its scroller.
  useLayoutEffect(() => measure.current());
  return { span, row, slots: Math.ceil(view / row) + 2 * OVERSCAN + 2 };
}

export type RowWindowProps = {
  count: number;
  // A row's height before one is drawn and measured.
  guess: number;
  // Rows drawn wherever the view is (the focused or chosen one).
  keep?: number[];
  // The row at `index`: an element without a key (its slot is its key) marked data-row-slot.
  row: (index: number) => ReactNode;
  // The element around the rows, and what a gap carries (a drop target's folder, for one).
  className?: string;
  gapProps?: Record<string, string>;
};

// The rows of a list, only those in view drawn. Row elements are keyed by their slot in the view,
// not by item, so a moving view or a new list updates the same elements instead of making new ones.
// Nothing is drawn again while the props stay the same: give `row` and `keep` anew only when the
// rows change.
export const RowWindow = memo(function RowWindow(p: RowWindowProps) {
  const list = useRef<HTMLDivElement>(null);
  const { span, row, slots } = useRowSpan(list, p.count, p.guess);
  // The row holding the focus stays drawn while the view scrolls away from it.
  const [focused, setFocused] = useState(-1);
  const pieces = windowPieces(p.count, span, [0, p.count - 1, focused, ...(p.keep ?? [])]);
  const inSpan = (i: number) => i >= span[0] && i < span[1];
  const onFocus = (e: React.FocusEvent) => {
    // Each piece is one element: the focused one's place among them is its piece.
    const el = list.current;
    let child = e.target as Element | null;
    while (child && child.parentElement !== el) child = child.parentElement;
    const piece = child ? pieces[Array.prototype.indexOf.call(el!.children, child)] : undefined;
    if (piece && "index" in piece && piece.index !== focused) setFocused(piece.index);
  };
  // A focused row that left the view (or came back into it) is drawn by a new element: the focus
  // moves to it, where the page would otherwise drop it.
  const focusedInSpan = inSpan(focused);
  useLayoutEffect(() => {
    if (focused < 0 || (document.activeElement && document.activeElement !== document.body)) return;
    const at = pieces.findIndex((piece) => "index" in piece && piece.index === focused);
    (list.current?.children[at] as HTMLElement | undefined)?.focus({ preventScroll: true });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [focusedInSpan]);
  return (
    <div ref={list} className={p.className} onFocus={onFocus}>
      {pieces.map((piece, n) =>
        "index" in piece ? (
          <Fragment key={inSpan(piece.index) ? `s${piece.index % slots}` : `k${piece.index}`}>{p.row(piece.index)}</Fragment>
        ) : (
          <div key={`g${n}`} className="row-gap" aria-hidden="true" style={{ height: piece.rows * row }} {...p.gapProps} />
        ),
      )}
    </div>
  );
});
