// The note catalog of the current revision (title, aliases, status of every note) with the maps
// of ended and replaced notes, and the per-revision graph it is read from. Views share one
// request per revision (and per run of revisions that left the lists as they were); the maps are
// republished only when they change.
import { useEffect } from "react";
import { create } from "zustand";
import { api, type Graph } from "../bridge/facade";
import { buildCatalog, endedMap, replacedMap, sameMap } from "../lib/catalog";
import type { CatalogNote } from "../lib/links";
import { keptRead, treeAt, useShell } from "../state/shell";

export const useCatalog = create<{ notes: CatalogNote[]; ended: Map<string, string>; replaced: Map<string, string>; revision: number }>(() => ({
  notes: [],
  ended: new Map(),
  replaced: new Map(),
  revision: -1,
}));

// The graph of a revision, read once and kept until a revision that may change it (a failed read
// is asked again): views that each need the whole graph (a note's cards at every note opened,
// the catalog, the explorer's filters) share one read, which on a large cortex is a large reply
// for the host to build and the page to take in. A save that changed a note's text alone keeps
// it.
export const keptGraph = keptRead(() => api.graph());

const catalogAt = keptRead(async (revision): Promise<CatalogNote[]> => {
  // Without the graph, titles stay file names and no note counts as ended or replaced.
  const [tree, graph] = await Promise.all([treeAt(revision), keptGraph(revision).catch((): Graph => ({ nodes: [], edges: [] }))]);
  const notes = buildCatalog(tree, graph.nodes);
  const ended = endedMap(notes);
  const replaced = replacedMap(graph.nodes);
  const s = useCatalog.getState();
  useCatalog.setState({
    notes,
    revision,
    ended: sameMap(ended, s.ended) ? s.ended : ended,
    replaced: sameMap(replaced, s.replaced) ? s.replaced : replaced,
  });
  return notes;
});

export function noteCatalog(revision = useShell.getState().revision): Promise<CatalogNote[]> {
  return catalogAt(revision);
}

export const lastCatalog = (): CatalogNote[] => useCatalog.getState().notes;

export function endedStatus(path: string): string | undefined {
  return useCatalog.getState().ended.get(path);
}

// Keeps the catalog of the current revision loaded while a view needs it.
export function useCatalogFollow(): void {
  const revision = useShell((s) => s.revision);
  useEffect(() => {
    noteCatalog(revision).catch(() => {});
  }, [revision]);
}
