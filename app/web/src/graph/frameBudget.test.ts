import { describe, expect, it } from "vitest";
import { CHEAP_FRAME_MS, frameWait, QUIET_AFTER_KEY_MS } from "./frameBudget";

describe("the graph's frame pacing", () => {
  const now = 10_000;
  it.each([
    // what, last frame's cost, last key, last frame's end, engaged, last touch of the graph, wait
    ["a cheap frame right after a key", CHEAP_FRAME_MS, now - 1, now - 1, false, -Infinity, 0],
    ["an expensive frame long after any key and frame", 1500, now - 5000, now - 5000, false, -Infinity, 0],
    ["an expensive frame just after a key", 1500, now - 200, now - 5000, false, -Infinity, QUIET_AFTER_KEY_MS - 200],
    ["an expensive frame right after the last one", 1500, -Infinity, now - 100, false, -Infinity, 1400],
    ["both: the later of the two", 300, now - 900, now - 50, false, -Infinity, 250],
    ["working the graph: frames follow one another", 1500, -Infinity, now - 100, true, now - 10, 0],
    ["a drag begun just after a key moves at once", 1500, now - 400, now - 100, true, now - 10, 0],
    ["a key pressed while working the graph waits for the keyboard", 1500, now - 100, now - 100, true, now - 400, QUIET_AFTER_KEY_MS - 100],
    ["a layout frame after a drag waits for a key pressed since", 1500, now - 300, now - 5000, false, now - 2000, QUIET_AFTER_KEY_MS - 300],
  ])("%s", (_what, cost, lastKey, lastEnd, engaged, lastTouch, wait) => {
    expect(frameWait(now, cost, lastKey, lastEnd, engaged, lastTouch)).toBe(wait);
  });
});
