// Themes: the named colour palette, the built-in themes, reading a theme file, choosing the
// theme in use and the token map a theme puts on the document root. Pure.

export type Base = "dark" | "light";

export const PALETTE: { name: string; label: string; dark: string; light: string }[] = [
  { name: "lime", label: "Lime", dark: "#c6e45a", light: "#5c7a0c" },
  { name: "green", label: "Green", dark: "#8fd18a", light: "#2f8a2a" },
  { name: "teal", label: "Teal", dark: "#7fcfb4", light: "#14866a" },
  { name: "cyan", label: "Cyan", dark: "#6cc8e0", light: "#0a7d9e" },
  { name: "blue", label: "Blue", dark: "#7aa7ff", light: "#2f62d0" },
  { name: "violet", label: "Violet", dark: "#c38cf0", light: "#7f3fc4" },
  { name: "rose", label: "Rose", dark: "#ee88b8", light: "#c0397b" },
  { name: "coral", label: "Coral", dark: "#f28b74", light: "#c4472b" },
  { name: "orange", label: "Orange", dark: "#f0a05a", light: "#b85a0e" },
  { name: "amber", label: "Amber", dark: "#e0b46a", light: "#9a6a00" },
  { name: "gray", label: "Gray", dark: "#d4d4d4", light: "#6b6b6b" },
];

const paletteByName = new Map(PALETTE.map((c) => [c.name, c]));

export function paletteColour(name: string, base: Base): string {
  const c = paletteByName.get(name) ?? PALETTE[0];
  return c[base];
}

export type Theme = {
  id: string;
  name: string;
  description?: string;
  author?: string;
  authorUrl?: string;
  version?: string;
  base: Base;
  accent: string;
  roundness?: number;
  vars: Record<string, string>;
  file: unknown;
  own: boolean;
};

const VAR_NAME = /^[a-z][a-z0-9-]*$/;
const HEX = /^#[0-9a-fA-F]{6}$/;

function text(v: unknown): string | undefined {
  if (typeof v !== "string") return undefined;
  const t = v.trim();
  return t === "" ? undefined : t;
}

// Reads a theme file; null when it is not a theme (not an object, or no valid base).
export function readTheme(id: string, file: unknown, own: boolean): Theme | null {
  if (typeof file !== "object" || file === null || Array.isArray(file)) return null;
  const f = file as Record<string, unknown>;
  if (f.base !== "dark" && f.base !== "light") return null;
  const vars: Record<string, string> = {};
  if (typeof f.vars === "object" && f.vars !== null && !Array.isArray(f.vars)) {
    for (const [name, value] of Object.entries(f.vars as Record<string, unknown>)) {
      if (!VAR_NAME.test(name) || typeof value !== "string" || value.length >= 200 || /[;{}]/.test(value)) continue;
      vars[name] = value.trim();
    }
  }
  const accent = typeof f.accent === "string" && (paletteByName.has(f.accent) || HEX.test(f.accent)) ? f.accent : "lime";
  const theme: Theme = { id, name: text(f.name) ?? id, base: f.base, accent, vars, file, own };
  for (const key of ["description", "author", "authorUrl", "version"] as const) {
    const t = text(f[key]);
    if (t !== undefined) theme[key] = t;
  }
  if (typeof f.roundness === "number" && f.roundness >= 0 && f.roundness <= 3) theme.roundness = f.roundness;
  return theme;
}

const GRAYS: Record<string, string[]> = {
  dark: ["#0a0a0a", "#111111", "#171717", "#1f1f1f", "#2b2b2b", "#3a3a3a", "#737373", "#a3a3a3", "#d4d4d4", "#f2f2f0"],
  light: ["#fbfbfa", "#f4f4f2", "#ececea", "#e3e3e0", "#d6d6d3", "#c2c2be", "#8a8a86", "#5c5c59", "#2e2e2c", "#161616"],
  human: ["#faf9f5", "#f4f2ec", "#ece8dd", "#e3ded1", "#d6cfbf", "#c0b8a6", "#8c8475", "#5f584c", "#322e28", "#1f1d1a"],
  cosmic: ["#06061a", "#0c0d24", "#12132e", "#1a1c3b", "#262950", "#353966", "#6f71a0", "#a4a6cf", "#d4d5f0", "#f0f0ff"],
  grove: ["#0a0f0c", "#101712", "#18221b", "#1e2a22", "#2a372e", "#38483c", "#6f8274", "#a2b3a5", "#d2ddd2", "#eef3ec"],
  aegean: ["#f7f9fb", "#eef2f6", "#e3e9f0", "#d9e0e9", "#cad3df", "#b1bccb", "#788598", "#4d5a6c", "#223044", "#0f1b2d"],
};

const EXTRA: Record<string, Record<string, string>> = {
  human: {
    overlay: "rgba(250, 249, 245, 0.9)",
    "tip-bg": "#2b2824",
    "tip-text": "#f4f2ec",
    "tip-dim": "#b3ab9c",
    "tip-line": "#2b2824",
    danger: "#b8382c",
    "danger-soft": "rgba(184, 56, 44, 0.08)",
    spark: "#c4661f",
    "shadow-pop": "0 12px 32px rgba(60, 40, 20, 0.14)",
    backdrop: "rgba(40, 28, 16, 0.18)",
    "graph-bg": "#faf9f5",
    "swatch-ring": "rgba(60, 40, 20, 0.15)",
  },
  cosmic: {
    overlay: "rgba(12, 13, 36, 0.88)",
    "shadow-pop": "0 12px 32px rgba(0, 0, 12, 0.6)",
    backdrop: "rgba(2, 2, 14, 0.6)",
    vignette: "rgba(2, 2, 12, 0.65)",
    "swatch-ring": "rgba(220, 220, 255, 0.16)",
  },
  grove: {
    overlay: "rgba(16, 23, 18, 0.88)",
    "shadow-pop": "0 12px 32px rgba(0, 6, 2, 0.55)",
    backdrop: "rgba(0, 6, 2, 0.55)",
    vignette: "rgba(0, 6, 2, 0.55)",
    "swatch-ring": "rgba(230, 255, 235, 0.15)",
  },
  aegean: {
    overlay: "rgba(247, 249, 251, 0.9)",
    "tip-bg": "#13213a",
    "tip-text": "#eef2f6",
    "tip-dim": "#9aa8bb",
    "tip-line": "#13213a",
    "shadow-pop": "0 12px 32px rgba(15, 27, 45, 0.14)",
    backdrop: "rgba(15, 27, 45, 0.2)",
    "graph-bg": "#f7f9fb",
    "swatch-ring": "rgba(15, 27, 45, 0.15)",
  },
};

const BUILT_IN_META: [string, string, Base, string, string][] = [
  ["dark", "Dark", "dark", "lime", "Black, gray and white, the notes carrying the color."],
  ["light", "Light", "light", "lime", "The same language on paper: warm near-whites and dark ink."],
  ["human", "Human", "light", "orange", "Warm ivory paper and brown-black ink, the spark burnt orange."],
  ["cosmic", "Cosmic", "dark", "violet", "Deep indigo space, the notes glowing on it like stars."],
  ["grove", "Grove", "dark", "green", "Moss and deep forest green, a quiet place to think."],
  ["aegean", "Aegean", "light", "blue", "Whitewashed stone and deep sea-blue ink."],
];

export const BUILT_IN_THEMES: Theme[] = BUILT_IN_META.map(([id, name, base, accent, description]) => {
  const vars: Record<string, string> = {};
  if (id !== "dark" && id !== "light") {
    GRAYS[id].forEach((v, i) => (vars[`gray-${i}`] = v));
    Object.assign(vars, EXTRA[id]);
  }
  const file = { name, description, author: "Quillvane", version: "1.0.0", base, accent, roundness: 1, vars };
  return readTheme(id, file, false)!;
});

// The built-in themes no own theme replaces, then the own themes in the order given.
export function themeList(own: Theme[]): Theme[] {
  const ownIds = new Set(own.map((t) => t.id));
  return BUILT_IN_THEMES.filter((t) => !ownIds.has(t.id)).concat(own);
}

export const ZOOM_STEPS = [0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2];

export type Appearance = { theme: string; zoom: number; reduceMotion: boolean };

export const DEFAULT_APPEARANCE: Appearance = { theme: "system", zoom: 1, reduceMotion: false };

export function parseAppearance(stored: Record<string, unknown>): Partial<Appearance> {
  const out: Partial<Appearance> = {};
  if (typeof stored.theme === "string" && stored.theme !== "") out.theme = stored.theme;
  if (typeof stored.zoom === "number" && ZOOM_STEPS.includes(stored.zoom)) out.zoom = stored.zoom;
  if (stored.reduceMotion === true) out.reduceMotion = true;
  return out;
}

// One step up or down the zoom list, stopping at its ends; a zoom off the list counts as before
// the first step.
export function zoomStep(zoom: number, delta: 1 | -1): number {
  const i = ZOOM_STEPS.indexOf(zoom);
  const next = i < 0 ? 0 : Math.max(0, Math.min(ZOOM_STEPS.length - 1, i + delta));
  return ZOOM_STEPS[next];
}

export type Worn = { id: string; file: unknown };

export function themeInUse(appearance: Appearance, list: Theme[], systemDark: boolean, worn: Worn | null): Theme {
  const systemBase = systemDark ? "dark" : "light";
  const wanted = appearance.theme === "system" ? systemBase : appearance.theme;
  const listed = list.find((t) => t.id === wanted);
  if (listed) return listed;
  if (worn && worn.id === wanted) {
    const t = readTheme(worn.id, worn.file, true);
    if (t) return t;
  }
  return list.find((t) => t.id === systemBase) ?? BUILT_IN_THEMES[0];
}

// The custom properties a theme sets on the root; everything else comes from the stylesheet.
export function tokenMap(theme: Theme): Record<string, string> {
  const map: Record<string, string> = {};
  for (const c of PALETTE) map[`--c-${c.name}`] = c[theme.base];
  map["--accent"] = paletteByName.has(theme.accent) ? `var(--c-${theme.accent})` : theme.accent;
  if (theme.roundness !== undefined) map["--roundness"] = String(theme.roundness);
  for (const [name, value] of Object.entries(theme.vars)) map[`--${name}`] = value;
  return map;
}

const FALLBACK = {
  dark: { bg: "#0a0a0a", surface: "#171717", text: "#f2f2f0" },
  light: { bg: "#fbfbfa", surface: "#ececea", text: "#161616" },
};

export function previewColours(theme: Theme): { bg: string; surface: string; text: string; accent: string } {
  const f = FALLBACK[theme.base];
  return {
    bg: theme.vars["gray-0"] ?? f.bg,
    surface: theme.vars["gray-2"] ?? f.surface,
    text: theme.vars["gray-9"] ?? f.text,
    accent: paletteByName.has(theme.accent) ? paletteColour(theme.accent, theme.base) : theme.accent,
  };
}
