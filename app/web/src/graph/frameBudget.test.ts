import { describe, expect, it } from "vitest";
import { CHEAP_FRAME_MS, frameWait, QUIET_AFTER_KEY_MS } from "./frameBudget";

describe("the graph's frame pacing", () => {
  const now = 10_000;
  it.each([
    // what, last frame's cost, last key, last frame's end, engaged, wait
    ["a cheap frame right after a key", CHEAP_FRAME_MS, now - 1, now - 1, false, 0],
    ["an expensive frame long after any key and frame", 1500, now - 5000, now - 5000, false, 0],
    ["an expensive frame just after a key", 1500, now - 200, now - 5000, false, QUIET_AFTER_KEY_MS - 200],
    ["an expensive frame right after the last one", 1500, -Infinity, now - 100, false, 1400],
    ["both: the later of the two", 300, now - 900, now - 50, false, 250],
    ["working the graph: frames follow one another", 1500, -Infinity, now - 100, true, 0],
    ["working the graph still waits for the keyboard", 1500, now - 400, now - 100, true, QUIET_AFTER_KEY_MS - 400],
  ])("%s", (_what, cost, lastKey, lastEnd, engaged, wait) => {
    expect(frameWait(now, cost, lastKey, lastEnd, engaged)).toBe(wait);
  });
});
