import { describe, expect, it } from "vitest";
import { isMacPlatform, shortcutKeys, shortcutText } from "../lib/keys";
import type { TrayStatus } from "./bridge";
import { arrowStep, menuModel, physical } from "./menuModel";

const status: TrayStatus = {
  name: "notes",
  path: "/home/ann/notes",
  agents: "Agents use this cortex",
  serving: "Running",
  sessions: "Claude Code ×2",
  kind: "running",
  address: "localhost:4000",
  count: 2,
};
const view = (s: TrayStatus | null) => ({ status: s, overlay: true, quick_keys: "Ctrl+Alt+N", version: "0.9.1" });

describe("tray menu model", () => {
  it("before any answer: the product's name, no rows, no keys, the switch off", () => {
    expect(menuModel(null, false)).toEqual({ name: "Quillvane", path: "", rows: undefined, keys: undefined, overlay: false });
    expect(menuModel(view(null), true)).toMatchObject({ name: "Quillvane", rows: undefined, keys: "⌃⌥N", overlay: true });
  });

  it.each([
    ["a running server", status, { live: true, value: "localhost:4000", mono: true, tip: "Running" }, { value: "Claude Code ×2", faint: false }, undefined],
    [
      "no server, nobody connected, agents elsewhere",
      { ...status, serving: "Not running", kind: "none", address: null, sessions: "None", count: 0, agents: "Agents are off" },
      { live: false, value: "Not running", mono: false, tip: undefined },
      { value: "None", faint: true },
      "Agents are off",
    ],
  ])("%s", (_, s, server, connected, note) => {
    expect(menuModel(view(s), false).rows).toEqual({ server, connected, note });
  });

  it("a record without a cortex leaves both header lines empty", () => {
    expect(menuModel(view({ ...status, name: "", path: "" }), false)).toMatchObject({ name: "", path: "" });
  });

  it.each([
    [-1, "ArrowDown", 0],
    [-1, "ArrowUp", 3],
    [0, "ArrowUp", 3],
    [3, "ArrowDown", 0],
    [1, "ArrowDown", 2],
  ] as const)("from %i, %s goes to %i", (from, key, to) => expect(arrowStep(from, 4, key)).toBe(to));

  it.each([
    [196, 1, 196],
    [196, 1.25, 245],
    [40, 1.5, 60],
    [196, 1.1, 216],
    [280.4, 1, 281],
  ])("%f css px at %f is %i physical px", (css, ratio, px) => expect(physical(css, ratio)).toBe(px));
});

describe("global shortcut keys", () => {
  it.each([
    ["MacIntel", "", true],
    ["", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", true],
    ["Win32", "Macintosh", false],
    ["", "Mozilla/5.0 (X11; Linux x86_64)", false],
  ])("platform %j, agent %j: a Mac %s", (platform, agent, mac) => expect(isMacPlatform(platform, agent)).toBe(mac));

  it("are symbols joined with nothing on a Mac, words joined with + elsewhere", () => {
    expect(shortcutKeys("Ctrl+Alt+N", true)).toEqual(["⌃", "⌥", "N"]);
    expect(shortcutText("Ctrl+Shift+M", true)).toBe("⌃⇧M");
    expect(shortcutKeys("Ctrl+Alt+N", false)).toEqual(["Ctrl", "Alt", "N"]);
    expect(shortcutText("Ctrl+Alt+N", false)).toBe("Ctrl+Alt+N");
  });
});
