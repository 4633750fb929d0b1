import { describe, expect, it } from "vitest";
import { contrast, diagramTheme, mix, seriesPalette, type DiagramTokens } from "./diagramTheme";

const DARK: DiagramTokens = {
  bg: "#0a0a0a", surface: "#111111", surfaceHover: "#171717", lineStrong: "#2b2b2b", lineFocus: "#737373", text: "#f2f2f0",
  textDim: "#a3a3a3", textFaint: "#737373", accent: "#c6e45a", accentInk: "#111111", danger: "#ef7d7d", radius: 6, radiusSm: 4,
  font: "IBM Plex Sans", dark: true,
};
const LIGHT: DiagramTokens = { ...DARK, bg: "#fbfbfa", text: "#161616", accent: "#5c7a0c", accentInk: "#ffffff", dark: false };

describe("mix and contrast", () => {
  it.each([
    ["#000000", "#ffffff", 0.5, "#808080"],
    ["#0a0a0a", "#c6e45a", 0, "#0a0a0a"],
    ["#0a0a0a", "#c6e45a", 1, "#c6e45a"],
    ["#102030", "#ffffff", 0.25, "#4c5864"],
  ])("mix(%s, %s, %d) = %s", (x, y, t, out) => expect(mix(x, y, t)).toBe(out));

  it("measures the contrast ratio both ways round", () => {
    expect(contrast("#000000", "#ffffff")).toBeCloseTo(21, 5);
    expect(contrast("#ffffff", "#000000")).toBeCloseTo(21, 5);
    expect(contrast("#777777", "#777777")).toBe(1);
  });
});

describe("diagramTheme", () => {
  it.each([
    ["darkMode", true, false],
    ["background", "#0a0a0a", "#fbfbfa"],
    ["fontSize", "14px", "14px"],
    ["radius", 6, 6],
    ["useGradient", false, false],
    ["primaryColor", "#171717", "#171717"],
    ["clusterBkg", "#111111", "#111111"],
    ["edgeLabelBackground", "#0a0a0a", "#fbfbfa"],
    ["nodeBorder", "#737373", "#737373"],
    ["clusterBorder", "#2b2b2b", "#2b2b2b"],
    ["taskTextColor", "#f2f2f0", "#161616"],
    ["signalColor", "#a3a3a3", "#a3a3a3"],
    ["lineColor", "#737373", "#737373"],
    ["noteBkgColor", mix("#0a0a0a", "#c6e45a", 0.14), mix("#fbfbfa", "#5c7a0c", 0.14)],
    ["sequenceNumberColor", "#111111", "#ffffff"],
    ["taskTextClickableColor", "#c6e45a", "#5c7a0c"],
    ["critBkgColor", mix("#0a0a0a", "#ef7d7d", 0.45), mix("#fbfbfa", "#ef7d7d", 0.45)],
    ["pieSectionTextColor", "#0a0a0a", "#ffffff"],
    ["pieStrokeWidth", "2px", "2px"],
    ["quadrant3TextFill", "#737373", "#737373"],
    ["pie1", "#c6e45a", "#5c7a0c"],
    ["pie7", "#c6e45a", "#5c7a0c"],
    ["pie4", "#a3a3a3", "#a3a3a3"],
    ["cScale0", mix("#0a0a0a", "#c6e45a", 0.32), mix("#fbfbfa", "#5c7a0c", 0.22)],
    ["cScaleInv11", seriesPalette(DARK)[5], seriesPalette(LIGHT)[5]],
    ["cScaleLabel3", "#f2f2f0", "#161616"],
    ["git0", "#c6e45a", "#5c7a0c"],
    ["gitBranchLabel0", "#111111", "#ffffff"],
  ])("%s", (key, dark, light) => {
    expect(diagramTheme(DARK).themeVariables[key]).toEqual(dark);
    expect(diagramTheme(LIGHT).themeVariables[key]).toEqual(light);
  });

  it("lists the series palette for xy charts and rounds with the theme's radii", () => {
    const { themeVariables, themeCSS } = diagramTheme(DARK);
    const P = seriesPalette(DARK);
    expect(P).toEqual(["#c6e45a", mix("#c6e45a", "#0a0a0a", 0.35), mix("#c6e45a", "#0a0a0a", 0.6), "#a3a3a3", "#737373", mix("#737373", "#0a0a0a", 0.45)]);
    expect((themeVariables.xyChart as unknown as Record<string, string>).plotColorPalette).toBe(P.join(", "));
    expect(themeCSS).toContain(".label-container,.cluster rect,rect.actor,.actor rect,.note rect,rect.note{rx:6px;ry:6px;}");
    expect(themeCSS).toContain("rx:4px;ry:4px;");
    // A slice label takes whichever of text and background reads better on its colour.
    expect(themeCSS).toContain(".slice:nth-of-type(6n+1){fill:#0a0a0a;}");
    expect(themeCSS).toContain(".slice:nth-of-type(6n+5){fill:#f2f2f0;}");
  });
});
