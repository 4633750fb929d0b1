// The workspace layout as one value, stored per cortex 300 ms after the last change.
import { create } from "zustand";
import * as L from "../lib/layout";
import { persisted, readStorage, writeStorage } from "./persist";

export const useWorkspace = create<{ layout: L.Layout }>(() => ({ layout: L.loadLayout(readStorage(L.WORKSPACE_KEY)) }));

let handedOver = false;
let timer: ReturnType<typeof setTimeout> | undefined;

function save() {
  clearTimeout(timer);
  timer = undefined;
  if (!handedOver) writeStorage(L.WORKSPACE_KEY, L.storeLayout(useWorkspace.getState().layout));
}

useWorkspace.subscribe(() => {
  if (handedOver) return;
  clearTimeout(timer);
  timer = setTimeout(save, 300);
});
// A page reloaded or closed within those 300 ms keeps its last change too: the tabs opened just
// before were lost, and a quick run of changes was never stored at all.
if (typeof window !== "undefined") window.addEventListener("pagehide", () => timer !== undefined && save());

export function update(f: (layout: L.Layout) => L.Layout): void {
  const layout = useWorkspace.getState().layout;
  const next = f(layout);
  if (next !== layout) useWorkspace.setState({ layout: next });
}

// Keeps the old cortex's layout under its own key and brings back the new one's. Saving stops
// until the page reloads.
export function handOver(oldRoot: string, newRoot: string): void {
  clearTimeout(timer);
  handedOver = true;
  const current = L.storeLayout(useWorkspace.getState().layout);
  writeStorage(L.workspaceKeyFor(oldRoot), current);
  const next = readStorage(L.workspaceKeyFor(newRoot)) ?? L.storeLayout(L.defaultLayout());
  writeStorage(L.WORKSPACE_KEY, next);
}

export const usePaneButtons = persisted("quillvane.paneButtons", { terminal: true, claude: true }, (s) => ({
  ...(typeof s.terminal === "boolean" ? { terminal: s.terminal } : {}),
  ...(typeof s.claude === "boolean" ? { claude: s.claude } : {}),
}));

// Graph cards and the full-workspace graph.
export const useGraphCards = create<{ cards: boolean; full: boolean; remembered: boolean }>(() => {
  let cards = false;
  try {
    cards = JSON.parse(readStorage("quillvane.graphCards") ?? "null")?.state?.cards === true;
  } catch {
    cards = false;
  }
  return { cards, full: false, remembered: cards };
});
useGraphCards.subscribe((s) => writeStorage("quillvane.graphCards", JSON.stringify({ state: { cards: s.full ? s.remembered : s.cards }, version: 0 })));

export function toggleCards(): void {
  useGraphCards.setState(({ cards }) => ({ cards: !cards }));
}
export function setFull(full: boolean): void {
  const s = useGraphCards.getState();
  if (full === s.full) return;
  useGraphCards.setState(full ? { full: true, remembered: s.cards, cards: true } : { full: false, cards: s.remembered });
}
