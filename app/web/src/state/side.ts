// The sidebar: which side view shows, its width and whether it is collapsed.
import { create } from "zustand";
import { persisted } from "./persist";

export type SideView = "explorer" | "calendar" | "ai";
export const SIDE_VIEWS: { id: SideView; label: string }[] = [
  { id: "explorer", label: "Explorer" },
  { id: "calendar", label: "Calendar" },
  { id: "ai", label: "AI" },
];
export const SIDE_WIDTH = 296;

export const clampWidth = (w: number) => Math.round(Math.max(220, Math.min(720, w)));

export const useSide = persisted<{ view: SideView; width: number; collapsed: boolean }>(
  "quillvane.side",
  { view: "explorer", width: SIDE_WIDTH, collapsed: false },
  (s) => ({
    ...(s.view === "explorer" || s.view === "calendar" || s.view === "ai" ? { view: s.view } : {}),
    ...(typeof s.width === "number" && Number.isFinite(s.width) ? { width: clampWidth(s.width) } : {}),
    ...(s.collapsed === true ? { collapsed: true } : {}),
  }),
);
export const useLiveWidth = create<{ width: number | null }>(() => ({ width: null }));

// Focus requests for the side views, taken on the next animation frame.
export const useSideFocus = create<{ view: SideView | null; n: number; search: string | null }>(() => ({ view: null, n: 0, search: null }));

export function showSideView(view: SideView, focus = false): void {
  useSide.setState({ view, collapsed: false });
  if (focus) requestAnimationFrame(() => useSideFocus.setState(({ n }) => ({ view, n: n + 1, search: null })));
}

export function toggleSideView(view: SideView): void {
  const s = useSide.getState();
  if (s.view === view && !s.collapsed) useSide.setState({ collapsed: true });
  else showSideView(view, true);
}

export function toggleSidebar(): void {
  useSide.setState(({ collapsed }) => ({ collapsed: !collapsed }));
}

// Focuses the search box with its text selected; a given query replaces what the box holds.
export function openSearch(query?: string): void {
  showSideView("explorer");
  requestAnimationFrame(() => useSideFocus.setState(({ n }) => ({ view: "explorer", n: n + 1, search: query ?? null })));
}
