import { describe, expect, it } from "vitest";
import { endedLine, terminalColours, terminalKey } from "./terminalLook";

describe("terminal colours", () => {
  it("come from the theme's variables, with the fallbacks where one is unset", () => {
    const tokens: Record<string, string> = { "--bg": " #101010 ", "--accent": "#abcdef", "--scrollbar-thumb": "#222" };
    const c = terminalColours((n) => tokens[n] ?? "", true);
    expect(c).toMatchObject({
      background: "#101010",
      cursorAccent: "#101010",
      foreground: "#e7eaf2",
      cursor: "#abcdef",
      selectionBackground: "#abcdef40",
      scrollbarSliderBackground: "#222",
      scrollbarSliderActiveBackground: "#737373",
      red: "#e06c75",
      brightWhite: "#f2f4f8",
    });
  });
  it("take the light ANSI colours on a light theme, and a grey selection for an accent that is no #rrggbb", () => {
    const c = terminalColours((n) => (n === "--accent" ? "rgb(1, 2, 3)" : ""), false);
    expect(c.selectionBackground).toBe("rgba(128, 128, 128, 0.25)");
    expect([c.black, c.blue, c.brightCyan]).toEqual(["#2e2e2c", "#2f62d0", "#14919a"]);
  });
});

describe("the ended line", () => {
  it.each([
    [0, "[shell ended. Press Enter to start a new one]"],
    [null, "[shell ended. Press Enter to start a new one]"],
    [2, "[shell ended (exit code 2). Press Enter to start a new one]"],
  ])("for exit code %s", (code, line) => expect(endedLine(code)).toBe(line));
});

describe("keys with Ctrl", () => {
  const key = (k: string, more: Partial<{ shiftKey: boolean; altKey: boolean; metaKey: boolean; type: string }> = {}) => ({
    type: "keydown", key: k, ctrlKey: true, shiftKey: false, altKey: false, metaKey: false, ...more,
  });
  it.each([
    ["Ctrl+` is the application's", key("`"), false, "app"],
    ["Ctrl+C without a selection reaches the shell", key("c"), false, "emulator"],
    ["Ctrl+C with a selection copies", key("c"), true, "copy"],
    ["Ctrl+Shift+C copies", key("C", { shiftKey: true }), false, "copy"],
    ["Ctrl+V pastes", key("v"), false, "paste"],
    ["Ctrl+Alt+C is the emulator's", key("c", { altKey: true }), true, "emulator"],
    ["a key release is the emulator's", key("c", { type: "keyup" }), true, "emulator"],
    ["Ctrl+D is the emulator's", key("d"), false, "emulator"],
  ])("%s", (_name, e, selected, choice) => expect(terminalKey(e, selected)).toBe(choice));
});
