// The explorer's stored layout (shown assets, pinned top-level folders) and its expanded folders,
// both in local storage and shared by all cortexes.
import { create } from "zustand";
import { persisted } from "../state/persist";

const strings = (v: unknown): string[] | undefined => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : undefined);

export const useExplorerLayout = persisted<{ showAssets: boolean; pinned: string[] }>(
  "quillvane.explorer.layout",
  { showAssets: true, pinned: [] },
  (s) => ({ ...(typeof s.showAssets === "boolean" ? { showAssets: s.showAssets } : {}), ...(strings(s.pinned) ? { pinned: strings(s.pinned) } : {}) }),
);

export const useExplorerOpen = persisted<{ open: string[] }>("quillvane.explorer.open", { open: [] }, (s) => (strings(s.open) ? { open: strings(s.open) } : {}));

// While a search runs, its folders open and close in a set of their own that starts with every
// folder of the results, so the saved set stays as the person left it. `key` names the results
// the set belongs to (none while no search runs); `open` is none until a first toggle.
export const useSearchFolds = create<{ key: string | null; open: string[] | null }>(() => ({ key: null, open: null }));

export function setShowAssets(shown: boolean): void {
  useExplorerLayout.setState({ showAssets: shown });
}

export function expandFolder(path: string): void {
  const { open } = useExplorerOpen.getState();
  if (path && !open.includes(path)) useExplorerOpen.setState({ open: [...open, path] });
}
