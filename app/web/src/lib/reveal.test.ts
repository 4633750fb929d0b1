import { describe, expect, it } from "vitest";
import { revealScroll } from "./reveal";

describe("revealScroll", () => {
  // A strip 300 wide over 1000 of tabs, a margin of 24.
  const strip = { scroll: 200, view: 300, content: 1000 };
  it.each([
    ["an item in view stays where it is", 250, 100, 200],
    ["an item beyond the right edge ends 24 clear of it", 520, 100, 344],
    ["an item beyond the left edge starts 24 clear of it", 100, 100, 76],
    ["an item cut by the right edge", 450, 100, 274],
    ["the first item scrolls to the start", 0, 120, 0],
    ["the last item scrolls no further than the end", 900, 100, 700],
    ["an item wider than the view shows its start", 600, 400, 576],
  ])("%s", (_, start, width, want) => {
    expect(revealScroll(strip, start, width, 24)).toBe(want);
  });
  it("stays at 0 when nothing overflows", () => {
    expect(revealScroll({ scroll: 0, view: 300, content: 200 }, 150, 50, 24)).toBe(0);
  });
});
