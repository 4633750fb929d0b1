// The terminal pane's rules that need no emulator: its colours from the page's theme, the line
// shown when the shell ends, and what the pane does with a key pressed with Ctrl.

export type TerminalColours = {
  background: string;
  foreground: string;
  cursor: string;
  cursorAccent: string;
  selectionBackground: string;
  scrollbarSliderBackground: string;
  scrollbarSliderHoverBackground: string;
  scrollbarSliderActiveBackground: string;
  black: string;
  red: string;
  green: string;
  yellow: string;
  blue: string;
  magenta: string;
  cyan: string;
  white: string;
  brightBlack: string;
  brightRed: string;
  brightGreen: string;
  brightYellow: string;
  brightBlue: string;
  brightMagenta: string;
  brightCyan: string;
  brightWhite: string;
};

const ANSI_NAMES = [
  "black", "red", "green", "yellow", "blue", "magenta", "cyan", "white",
  "brightBlack", "brightRed", "brightGreen", "brightYellow", "brightBlue", "brightMagenta", "brightCyan", "brightWhite",
] as const;

const ANSI = {
  dark: ["#1c1f26", "#e06c75", "#98c379", "#e5c07b", "#7aa2f7", "#c49ae0", "#6cc4c4", "#c8ccd4",
    "#5c6370", "#ef8b93", "#b5e08f", "#f0d499", "#9cbcff", "#d7b4f0", "#8fdcdc", "#f2f4f8"],
  light: ["#2e2e2c", "#c4383f", "#3d7f22", "#946a00", "#2f62d0", "#8a3fb8", "#0f7f86", "#8a8a86",
    "#5c5c59", "#d9454c", "#4b952c", "#a87b00", "#3d72e0", "#9c4fcc", "#14919a", "#a3a3a0"],
};

// The emulator's colours: `token` reads a CSS variable of the page ("" when unset).
export function terminalColours(token: (name: string) => string, dark: boolean): TerminalColours {
  const read = (name: string, fallback: string) => token(name).trim() || fallback;
  const bg = read("--bg", "#07090f");
  const accent = read("--accent", "#c6e45a");
  const ansi = Object.fromEntries(ANSI_NAMES.map((name, i) => [name, ANSI[dark ? "dark" : "light"][i]])) as Record<
    (typeof ANSI_NAMES)[number],
    string
  >;
  return {
    background: bg,
    foreground: read("--text", "#e7eaf2"),
    cursor: accent,
    cursorAccent: bg,
    selectionBackground: /^#[0-9a-f]{6}$/i.test(accent) ? `${accent}40` : "rgba(128, 128, 128, 0.25)",
    scrollbarSliderBackground: read("--scrollbar-thumb", "#2b2b2b"),
    scrollbarSliderHoverBackground: read("--scrollbar-thumb-hover", "#3a3a3a"),
    scrollbarSliderActiveBackground: read("--scrollbar-thumb-active", "#737373"),
    ...ansi,
  };
}

// The dimmed line written when the shell has ended.
export function endedLine(code: number | null): string {
  const named = code !== null && code !== 0 ? ` (exit code ${code})` : "";
  return `[shell ended${named}. Press Enter to start a new one]`;
}

export type KeyChoice =
  | "app" // not the emulator's: the application's own shortcut gets it
  | "copy" // copy the selection, send nothing
  | "paste" // the system's paste reaches the emulator as input
  | "emulator";

// What a key-down event with Ctrl held (and neither Alt nor Meta) does in the pane; every other
// key goes to the emulator.
export function terminalKey(
  e: { type: string; key: string; ctrlKey: boolean; shiftKey: boolean; altKey: boolean; metaKey: boolean },
  hasSelection: boolean,
): KeyChoice {
  if (e.type !== "keydown" || !e.ctrlKey || e.altKey || e.metaKey) return "emulator";
  const key = e.key.toLowerCase();
  if (e.key === "`") return "app";
  if (key === "c" && (e.shiftKey || hasSelection)) return "copy";
  if (key === "v") return "paste";
  return "emulator";
}
