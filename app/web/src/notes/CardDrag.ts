// Reordering a card column by dragging a card's grip: the card follows the pointer inside the
// column, the cards it passes slide out of its way, and on release it settles into its slot and
// the new order is handed on. Escape, a cancelled pointer or the window losing focus put every
// card back. Cards are moved with transforms only; the column re-renders in the new order once
// the card has settled, and the transforms go in that same frame so that nothing jumps.
import { flushSync } from "react-dom";
import { dragStep, moveItem, settleTop, type Slot } from "../lib/inspector";
import { useThemeInUse } from "../state/appearance";

const SLIDE_MS = 200;
const SETTLE_MS = 180;
const EASING = "cubic-bezier(0.2, 0, 0, 1)";

let running = false;

const cardsOf = (column: HTMLElement) => [...column.querySelectorAll<HTMLElement>(":scope > [data-card]")];

function clear(cards: HTMLElement[]): void {
  for (const c of cards) {
    c.style.transform = "";
    c.style.transition = "";
    c.classList.remove("dragging");
  }
}

// Starts a drag of the card holding `grip` from a press of the primary button; `drop` receives
// the column's ids in their new order when it changed and must re-render the column in it.
export function startCardDrag(e: PointerEvent, grip: HTMLElement, drop: (ids: string[]) => void): void {
  const column = grip.closest<HTMLElement>(".card-column");
  const held = grip.closest<HTMLElement>("[data-card]");
  if (running || e.button !== 0 || !column || !held) return;
  const card = held;
  e.preventDefault();
  const cards = cardsOf(column);
  const origin = cards.indexOf(card);
  if (origin < 0) return;
  running = true;
  // The drag goes on, and ends, even when the pointer leaves the window.
  grip.setPointerCapture?.(e.pointerId);
  clear(cards);
  const contentY = (clientY: number) => clientY - column.getBoundingClientRect().top + column.scrollTop;
  const slots: Slot[] = cards.map((c) => ({ top: contentY(c.getBoundingClientRect().top), height: c.offsetHeight }));
  const grab = contentY(e.clientY) - slots[origin].top;
  const instant = useThemeInUse.getState().reduceMotion;
  const motion = (ms: number) => (instant ? "none" : `transform ${ms}ms ${EASING}`);

  card.classList.add("dragging");
  for (const c of cards) c.style.transition = c === card ? "none" : motion(SLIDE_MS);
  document.documentElement.classList.add("reordering");

  let lastY = e.clientY;
  let target = origin;
  const place = () => {
    const step = dragStep(slots, origin, contentY(lastY) - grab);
    target = step.target;
    cards.forEach((c, i) => (c.style.transform = step.offsets[i] ? `translateY(${step.offsets[i]}px)` : ""));
  };

  // Captured on the window, so that Escape reaches the drag before anyone else.
  const listeners: [EventTarget, string, (ev: never) => void, boolean][] = [
    [window, "pointermove", onMove, true],
    [window, "pointerup", onUp, true],
    [window, "pointercancel", cancel, true],
    [window, "keydown", onKey, true],
    [window, "blur", cancel, false],
    [column, "scroll", place, false],
  ];
  const stop = () => listeners.forEach(([on, type, f, capture]) => on.removeEventListener(type, f as EventListener, capture));
  const finish = (after: () => void, ms: number) => {
    const done = () => {
      document.documentElement.classList.remove("reordering");
      after();
      running = false;
    };
    if (instant) done();
    else setTimeout(done, ms);
  };
  function onMove(ev: PointerEvent) {
    lastY = ev.clientY;
    place();
  }
  function cancel() {
    stop();
    for (const c of cards) {
      c.style.transition = motion(SLIDE_MS);
      c.style.transform = "";
    }
    finish(() => clear(cards), SLIDE_MS);
  }
  function onKey(ev: KeyboardEvent) {
    if (ev.key !== "Escape") return;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    cancel();
  }
  function onUp(ev: PointerEvent) {
    lastY = ev.clientY;
    place();
    stop();
    card.style.transition = motion(SETTLE_MS);
    const rest = settleTop(slots, origin, target) - slots[origin].top;
    card.style.transform = rest ? `translateY(${rest}px)` : "";
    const moved = target;
    finish(() => {
      if (moved !== origin) {
        const ids = moveItem(cards.map((c) => c.dataset.card ?? ""), origin, moved);
        flushSync(() => drop(ids));
      }
      clear(cards);
    }, SETTLE_MS);
  }
  listeners.forEach(([on, type, f, capture]) => on.addEventListener(type, f as EventListener, capture));
}
