import { describe, expect, it } from "vitest";
import { BUILT_IN_THEMES, parseAppearance, readTheme, themeInUse, themeList, tokenMap, zoomStep, DEFAULT_APPEARANCE } from "./theme";

describe("readTheme", () => {
  it.each([
    ["not an object", [1], null],
    ["no base", { name: "x" }, null],
    ["an unknown base", { base: "sepia" }, null],
  ])("leaves out %s", (_, file, expected) => {
    expect(readTheme("x", file, true)).toBe(expected);
  });

  it("keeps only safe tokens, valid accents and roundness", () => {
    const t = readTheme("mine", {
      base: "dark",
      name: "  ",
      author: " Ann ",
      accent: "#ABCDEF",
      roundness: 3,
      vars: {
        "gray-0": " #000 ",
        bad: "red; color: blue",
        brace: "x}",
        Upper: "#fff",
        "9lives": "#fff",
        long: "x".repeat(200),
        ok: "x".repeat(199),
        num: 5,
      },
    }, true)!;
    expect(t.name).toBe("mine");
    expect(t.author).toBe("Ann");
    expect(t.accent).toBe("#ABCDEF");
    expect(t.roundness).toBe(3);
    expect(Object.keys(t.vars)).toEqual(["gray-0", "ok"]);
    expect(t.vars["gray-0"]).toBe("#000");
  });

  it.each([
    ["#abc", "lime"],
    ["purple", "lime"],
    ["teal", "teal"],
    [7, "lime"],
  ])("accent %s reads as %s", (accent, expected) => {
    expect(readTheme("x", { base: "light", accent }, false)!.accent).toBe(expected);
  });

  it.each([[-1], [3.5], ["2"]])("drops roundness %s", (roundness) => {
    expect(readTheme("x", { base: "light", roundness }, false)!.roundness).toBeUndefined();
  });
});

describe("theme in use", () => {
  const own = readTheme("dark", { base: "dark", name: "My dark", accent: "rose" }, true)!;

  it("lists the built-ins in order, an own theme replacing a built-in of its id", () => {
    expect(BUILT_IN_THEMES.map((t) => t.id)).toEqual(["dark", "light", "human", "cosmic", "grove", "aegean"]);
    const list = themeList([own]);
    expect(list.map((t) => t.id)).toEqual(["light", "human", "cosmic", "grove", "aegean", "dark"]);
    expect(themeInUse(DEFAULT_APPEARANCE, list, true, null).name).toBe("My dark");
  });

  it.each([
    ["system", true, "dark"],
    ["system", false, "light"],
    ["cosmic", false, "cosmic"],
    ["gone", false, "light"],
    ["gone", true, "dark"],
  ])("theme %s with a dark system %s is %s", (theme, dark, id) => {
    expect(themeInUse({ ...DEFAULT_APPEARANCE, theme }, themeList([]), dark, null).id).toBe(id);
  });

  it("wears the last own theme before the folder is listed", () => {
    const worn = { id: "sunset", file: { base: "light", accent: "coral" } };
    const t = themeInUse({ ...DEFAULT_APPEARANCE, theme: "sunset" }, themeList([]), true, worn);
    expect([t.id, t.own, t.accent]).toEqual(["sunset", true, "coral"]);
  });

  it("maps the palette, accent, roundness and vars onto tokens", () => {
    const human = tokenMap(BUILT_IN_THEMES[2]);
    expect(human["--c-lime"]).toBe("#5c7a0c");
    expect(human["--accent"]).toBe("var(--c-orange)");
    expect(human["--roundness"]).toBe("1");
    expect(human["--graph-bg"]).toBe("#faf9f5");
    const hex = tokenMap(readTheme("x", { base: "dark", accent: "#123456", vars: { accent: "red" } }, true)!);
    expect(hex["--accent"]).toBe("red");
    expect(hex["--roundness"]).toBeUndefined();
    expect(tokenMap(BUILT_IN_THEMES[0])["--graph-bg"]).toBeUndefined();
  });
});

describe("appearance", () => {
  it.each([
    [{ theme: "", zoom: 1.3, reduceMotion: "yes" }, {}],
    [{ theme: "grove", zoom: 1.25, reduceMotion: true }, { theme: "grove", zoom: 1.25, reduceMotion: true }],
  ])("parses %j", (stored, expected) => {
    expect(parseAppearance(stored)).toEqual(expected);
  });

  it.each([
    [1, 1, 1.1],
    [2, 1, 2],
    [0.67, -1, 0.67],
    [1, -1, 0.9],
    [1.3, 1, 0.67],
  ] as const)("zoom %d by %d is %d", (zoom, delta, expected) => {
    expect(zoomStep(zoom, delta)).toBe(expected);
  });
});
