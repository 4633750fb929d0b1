// When the graph's next frame may be drawn. The page has one thread, and with software rendering
// one frame of a large graph holds it for a second or more: a key pressed meanwhile reaches the
// screen only after the frame. So a frame that costs more than a key can wait for waits until the
// keyboard has been still for a while (a person typing sees their text, and the graph catches up
// when they pause), and between two such frames the page has at least as long again for its own
// work (the engine's answers, a note opening). A cheap frame is drawn at once, as before.

// A frame this cheap (ms, its drawing included) leaves a key's frame on time.
export const CHEAP_FRAME_MS = 24;
// How long (ms) the keyboard stays still before an expensive frame is drawn.
export const QUIET_AFTER_KEY_MS = 1000;

// The milliseconds to wait before the next frame, at `now`, when the last frame took `cost` and
// ended at `lastEnd`, the last key was pressed at `lastKey` and the person last worked the graph
// itself (a drag, a wheel turn) at `lastTouch` (all on one clock, in ms). While they work it
// (`engaged`: dragging, zooming) its frames are what they wait for, and follow one another; and a
// key pressed before they turned to the graph is no typing to wait for: their drag would stand
// still for up to a second.
export function frameWait(now: number, cost: number, lastKey: number, lastEnd: number, engaged = false,
                          lastTouch = -Infinity): number {
  if (cost <= CHEAP_FRAME_MS) return 0;
  const forKeys = lastKey >= lastTouch ? lastKey + QUIET_AFTER_KEY_MS - now : 0;
  return Math.max(0, forKeys, engaged ? 0 : lastEnd + cost - now);
}

// When a key was last pressed anywhere in the page (performance.now() ms), kept by one listener
// for every graph drawn.
let lastKey = -Infinity;
let listening = false;
export function lastKeyAt(): number {
  if (!listening && typeof window !== "undefined") {
    listening = true;
    window.addEventListener("keydown", () => (lastKey = performance.now()), { capture: true, passive: true });
  }
  return lastKey;
}
