import { describe, expect, it } from "vitest";
import { groupTokens, isDesignToken, tokenKind } from "./tokens";

describe("design tokens", () => {
  it.each([
    ["#171717", "colour"],
    ["rgba(0, 0, 0, 0.4)", "colour"],
    ["color-mix(in srgb, #c6e45a 20%, transparent)", "colour"],
    ["transparent", "colour"],
    ["0 1px 2px rgba(0, 0, 0, 0.3)", "shadow"],
    ["0 0 0 1px #000, 0 8px 24px rgba(0,0,0,.5)", "shadow"],
    ["blur(12px)", "shadow"],
    ["4px", "length"],
    ["0.75rem", "length"],
    ["calc(6px * var(--roundness))", "length"],
    ["500", "other"],
    ["cubic-bezier(0.2, 0, 0, 1)", "other"],
    ["Inter, sans-serif", "other"],
  ])("reads %s as a %s", (value, kind) => expect(tokenKind(value)).toBe(kind));

  it("puts each token in the first group whose test it meets, in declaration order", () => {
    const values: Record<string, string> = {
      "--gray-1": "#111", "--c-lime": "#c6e45a", "--accent": "#c6e45a", "--memory": "#7aa7ff", "--type-note": "#ddd",
      "--surface": "#171717", "--text": "#f2f2f0", "--btn-bg": "#222", "--control-h": "28px", "--text-sm": "12px", "--weight-medium": "500",
      "--space-2": "4px", "--radius": "6px", "--shadow-sm": "0 1px 2px #000", "--blur": "blur(8px)", "--layer-menu": "40", "--ease": "ease-out",
    };
    const groups = groupTokens(Object.keys(values), (n) => values[n]);
    expect(groups.map((g) => [g.name, g.tokens.map((t) => t.name)])).toEqual([
      ["Neutrals", ["--gray-1"]],
      ["Palette", ["--c-lime", "--accent"]],
      ["Note types", ["--memory", "--type-note"]],
      ["Surfaces, lines and text", ["--surface", "--text"]],
      ["Controls", ["--btn-bg", "--control-h"]],
      ["Type scale", ["--text-sm", "--weight-medium"]],
      ["Space", ["--space-2"]],
      ["Radius", ["--radius"]],
      ["Shadows and blur", ["--shadow-sm", "--blur"]],
      ["Layers", ["--layer-menu"]],
      ["Other", ["--ease"]],
    ]);
  });

  it("leaves out the build tool's own properties", () => {
    expect(["--space-1", "--vite-x", "--tw-ring", "color"].filter(isDesignToken)).toEqual(["--space-1"]);
  });
});
