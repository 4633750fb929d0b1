import { describe, expect, it } from "vitest";
import { placePreview } from "./notePreview";

describe("placePreview", () => {
  it.each([
    ["below a link with room under it", { left: 100, top: 200, bottom: 220 }, 1280, 820, { left: 100, width: 440, top: 226 }],
    ["above a link near the window's bottom", { left: 100, top: 700, bottom: 720 }, 1280, 820, { left: 100, width: 440, bottom: 126 }],
    ["below when the link is near the top of a short window", { left: 100, top: 300, bottom: 320 }, 1280, 500, { left: 100, width: 440, top: 326 }],
    ["moved left to keep 12 px free on the right", { left: 1100, top: 100, bottom: 120 }, 1280, 820, { left: 828, width: 440, top: 126 }],
    ["kept 12 px from the left edge", { left: 4, top: 100, bottom: 120 }, 1280, 820, { left: 12, width: 440, top: 126 }],
    ["narrowed in a narrow window", { left: 50, top: 100, bottom: 120 }, 300, 820, { left: 12, width: 276, top: 126 }],
  ])("%s", (_, el, w, h, want) => {
    expect(placePreview(el, w, h)).toEqual(want);
  });
});
