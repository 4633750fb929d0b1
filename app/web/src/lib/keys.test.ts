import { describe, expect, it } from "vitest";
import { keyParts, keysLabel, matches, type Keys } from "./keys";

const ev = (key: string, m: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }> = {}) => ({
  key, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...m,
});

describe("key labels", () => {
  it.each([
    [{ key: "p", mod: true }, false, "Ctrl+P"],
    [{ key: "o", mod: true, shift: true }, false, "Ctrl+Shift+O"],
    [{ key: "o", mod: true, shift: true }, true, "⇧⌘O"],
    [{ key: "escape" }, false, "Esc"],
    [{ key: "`", ctrl: true }, true, "⌃`"],
    [{ key: "enter", mod: true }, true, "⌘↩"],
    [{ key: "f2" }, false, "F2"],
  ] as [Keys, boolean, string][])("%j on mac %s reads %s", (keys, mac, label) => {
    expect(keysLabel(keys, mac)).toBe(label);
  });
});

describe("shortcut match", () => {
  it.each([
    [{ key: "p", mod: true }, ev("p", { ctrlKey: true }), false, true],
    [{ key: "p", mod: true }, ev("P", { ctrlKey: true }), false, true],
    [{ key: "p", mod: true }, ev("p", { ctrlKey: true, shiftKey: true }), false, false],
    [{ key: "p", mod: true }, ev("p", { metaKey: true }), true, true],
    [{ key: "p", mod: true }, ev("p", { ctrlKey: true }), true, false],
    [{ key: "`", ctrl: true }, ev("`", { ctrlKey: true }), true, true],
    [{ key: "escape" }, ev("Escape"), false, true],
  ] as [Keys, ReturnType<typeof ev>, boolean, boolean][])("%j with %j on mac %s: %s", (keys, e, mac, ok) => {
    expect(matches(keys, e, mac)).toBe(ok);
  });
});

describe("key labels as keys", () => {
  it.each([
    ["Ctrl+Shift+O", ["Ctrl", "Shift", "O"]],
    ["Ctrl++", ["Ctrl", "+"]],
    ["+", ["+"]],
    ["⌘⇧O", ["⌘", "⇧", "O"]],
    ["Esc", ["Esc"]],
  ])("%s", (label, keys) => expect(keyParts(label)).toEqual(keys));
});
