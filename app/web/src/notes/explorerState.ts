// The explorer's stored layout (shown assets, pinned top-level folders) and its expanded folders,
// both in local storage and shared by all cortexes.
import { persisted } from "../state/persist";

const strings = (v: unknown): string[] | undefined => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : undefined);

export const useExplorerLayout = persisted<{ showAssets: boolean; pinned: string[] }>(
  "quillvane.explorer.layout",
  { showAssets: true, pinned: [] },
  (s) => ({ ...(typeof s.showAssets === "boolean" ? { showAssets: s.showAssets } : {}), ...(strings(s.pinned) ? { pinned: strings(s.pinned) } : {}) }),
);

export const useExplorerOpen = persisted<{ open: string[] }>("quillvane.explorer.open", { open: [] }, (s) => (strings(s.open) ? { open: strings(s.open) } : {}));

export function setShowAssets(shown: boolean): void {
  useExplorerLayout.setState({ showAssets: shown });
}

export function expandFolder(path: string): void {
  const { open } = useExplorerOpen.getState();
  if (path && !open.includes(path)) useExplorerOpen.setState({ open: [...open, path] });
}
