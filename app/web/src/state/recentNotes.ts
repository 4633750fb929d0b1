import { persisted } from "./persist";

export const useRecentNotes = persisted<{ paths: string[] }>("quillvane.recentNotes", { paths: [] }, (s) =>
  Array.isArray(s.paths) ? { paths: s.paths.filter((x): x is string => typeof x === "string").slice(0, 50) } : undefined,
);

export function noteOpened(path: string): void {
  const { paths } = useRecentNotes.getState();
  if (paths[0] === path) return;
  useRecentNotes.setState({ paths: [path, ...paths.filter((p) => p !== path)].slice(0, 50) });
}
