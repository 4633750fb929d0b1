// The appearance in use: the stored record (theme, zoom, reduced motion), the user's own themes
// and the pass that puts the theme in use on the document root.
import { create } from "zustand";
import { api, insideApp } from "../bridge/facade";
import {
  DEFAULT_APPEARANCE,
  parseAppearance,
  readTheme,
  themeInUse,
  themeList,
  tokenMap,
  zoomStep,
  type Appearance,
  type Theme,
  type Worn,
} from "../lib/theme";
import { persisted, readStorage, writeStorage } from "./persist";

export const useAppearance = persisted<Appearance>("quillvane.appearance", DEFAULT_APPEARANCE, parseAppearance);
export const useOwnThemes = create<{ own: Theme[] }>(() => ({ own: [] }));
export const useThemeInUse = create<{ theme: Theme; reduceMotion: boolean }>(() => ({
  theme: themeList([])[0],
  reduceMotion: false,
}));

const WORN_KEY = "quillvane.theme.worn";
const FOLLOWED_KEY = "quillvane.theme.followed";
const media = (q: string) => (typeof matchMedia === "undefined" ? null : matchMedia(q));
const darkQuery = media("(prefers-color-scheme: dark)");
const motionQuery = media("(prefers-reduced-motion: reduce)");

function readWorn(): Worn | null {
  try {
    const w = JSON.parse(readStorage(WORN_KEY) ?? "null") as Worn | null;
    return w && typeof w.id === "string" ? w : null;
  } catch {
    return null;
  }
}

export function systemReducesMotion(): boolean {
  return !!motionQuery?.matches;
}

// A theme received from outside (the tray's windows wear the one the desktop window shows); when
// set it is the theme in use, whatever the appearance record says.
let followed: Theme | null = null;

let lastSet: string[] = [];
let lastZoom = 1;
const listeners = new Set<(theme: Theme) => void>();

export function onAppearanceApplied(f: (theme: Theme) => void): () => void {
  listeners.add(f);
  return () => listeners.delete(f);
}

export function applyAppearance(): void {
  const appearance = useAppearance.getState();
  const theme = followed ?? themeInUse(appearance, themeList(useOwnThemes.getState().own), !!darkQuery?.matches, readWorn());
  const root = document.documentElement;
  root.dataset.theme = theme.base;
  root.dataset.look = theme.id;
  const map = tokenMap(theme);
  for (const name of lastSet) if (!(name in map)) root.style.removeProperty(name);
  for (const [name, value] of Object.entries(map)) root.style.setProperty(name, value);
  lastSet = Object.keys(map);
  if (theme.own) writeStorage(WORN_KEY, JSON.stringify({ id: theme.id, file: theme.file }));
  const reduceMotion = appearance.reduceMotion || systemReducesMotion();
  root.dataset.motion = reduceMotion ? "reduce" : "full";
  if (appearance.zoom !== lastZoom) {
    // Inside the application the web view's own zoom is the shell's; the page zooms itself.
    root.style.setProperty("zoom", appearance.zoom === 1 ? "" : String(appearance.zoom));
    lastZoom = appearance.zoom;
  }
  useThemeInUse.setState({ theme, reduceMotion });
  for (const f of listeners) f(theme);
}

export function setAppearance(change: Partial<Appearance>): void {
  useAppearance.setState(change);
}

export function stepZoom(delta: 1 | -1): number {
  const zoom = zoomStep(useAppearance.getState().zoom, delta);
  if (zoom !== useAppearance.getState().zoom) useAppearance.setState({ zoom });
  return zoom;
}

export async function loadOwnThemes(): Promise<void> {
  try {
    const files = await api.themesList();
    const own = files.map((f) => readTheme(f.id, f.theme, true)).filter((t): t is Theme => t !== null);
    useOwnThemes.setState({ own });
  } catch {
    // A failed listing keeps the themes we had.
  }
}

// Sends the theme in use to the application (theme.json for every window) whenever it changes.
let lastSent: string | null = null;
function sendTheme(theme: Theme): void {
  const text = JSON.stringify(theme.file);
  if (text === lastSent) return;
  lastSent = text;
  api.themeUse(theme.file as never).catch(() => {
    lastSent = null;
  });
}

// Follows a theme value received from outside, kept as received so a window opened later starts
// in it; without a value, the one kept from an earlier run. A value that is no theme file (null,
// not an object, no valid base) leaves the system's built-in theme.
export function followTheme(...received: [unknown?]): void {
  let value: unknown = received[0] ?? null;
  if (received.length === 0) {
    try {
      value = JSON.parse(readStorage(FOLLOWED_KEY) ?? "null");
    } catch {
      value = null;
    }
  } else writeStorage(FOLLOWED_KEY, JSON.stringify(value));
  followed = readTheme("followed", value, false);
  applyAppearance();
}

// Applies the appearance now and again whenever the system's colour scheme (for the "system"
// theme) or its reduced-motion setting changes.
export function watchSystemAppearance(): void {
  darkQuery?.addEventListener("change", () => {
    if (useAppearance.getState().theme === "system") applyAppearance();
  });
  motionQuery?.addEventListener("change", applyAppearance);
  applyAppearance();
}

export function startAppearance(): void {
  useAppearance.subscribe(applyAppearance);
  useOwnThemes.subscribe(applyAppearance);
  if (insideApp) onAppearanceApplied(sendTheme);
  watchSystemAppearance();
  void loadOwnThemes();
  window.addEventListener("focus", () => void loadOwnThemes());
}
