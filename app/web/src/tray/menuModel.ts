// What the tray menu shows for a TrayView, and where the arrow keys move the focus. Pure.
import { shortcutText } from "../lib/keys";
import type { TrayStatus, TrayView } from "./bridge";

export type MenuRows = {
  server: { live: boolean; value: string; mono: boolean; tip?: string };
  connected: { value: string; faint: boolean };
  note?: string;
};

export type MenuModel = { name: string; path: string; rows?: MenuRows; keys?: string; overlay: boolean };

const SAME_CORTEX = "Agents use this cortex";

function rowsOf(s: TrayStatus): MenuRows {
  const address = s.address ?? "";
  return {
    server: { live: s.kind !== "none", value: s.address ?? s.serving, mono: address !== "", tip: address !== "" ? s.serving : undefined },
    connected: { value: s.sessions, faint: s.count === 0 },
    note: s.agents !== "" && s.agents !== SAME_CORTEX ? s.agents : undefined,
  };
}

export function menuModel(view: TrayView | null, mac: boolean): MenuModel {
  const status = view?.status ?? null;
  return {
    name: status ? status.name : "Quillvane",
    path: status?.path ?? "",
    rows: status ? rowsOf(status) : undefined,
    keys: view ? shortcutText(view.quick_keys, mac) : undefined,
    overlay: view?.overlay ?? false,
  };
}

// The item the arrow keys move to among `count` items, round the ends; none focused (-1):
// ArrowDown takes the first, ArrowUp the last.
export function arrowStep(focused: number, count: number, key: "ArrowDown" | "ArrowUp"): number {
  if (focused < 0) return key === "ArrowDown" ? 0 : count - 1;
  return (focused + (key === "ArrowDown" ? 1 : count - 1)) % count;
}

// A CSS size in the physical pixels the program sizes windows in.
// Products such as 196 × 1.1 come out a hair above the whole number; that hair is no pixel.
export const physical = (css: number, ratio: number): number => Math.ceil(Math.round(css * ratio * 1000) / 1000);
