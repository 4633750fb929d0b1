// The note catalog of the current revision (title, aliases, status of every note) with the maps
// of ended and replaced notes, and the per-revision graph it is read from. Views share one
// request per revision; the maps are republished only when they change.
import { useEffect } from "react";
import { create } from "zustand";
import { api, type Graph } from "../bridge/facade";
import { buildCatalog, endedMap, replacedMap, sameMap } from "../lib/catalog";
import type { CatalogNote } from "../lib/links";
import { useShell } from "../state/shell";

export const useCatalog = create<{ notes: CatalogNote[]; ended: Map<string, string>; replaced: Map<string, string>; revision: number }>(() => ({
  notes: [],
  ended: new Map(),
  replaced: new Map(),
  revision: -1,
}));

let graphCall: { revision: number; promise: Promise<Graph> } | undefined;

// Calls for one revision share the request while it is in flight; once it settles the next call
// asks again.
export function graphOf(revision: number): Promise<Graph> {
  if (graphCall && graphCall.revision === revision) return graphCall.promise;
  const promise = api.graph().finally(() => {
    if (graphCall?.promise === promise) graphCall = undefined;
  });
  graphCall = { revision, promise };
  return promise;
}

let catalogCall: { revision: number; promise: Promise<CatalogNote[]> } | undefined;

export function noteCatalog(revision = useShell.getState().revision): Promise<CatalogNote[]> {
  if (catalogCall && catalogCall.revision === revision) return catalogCall.promise;
  const promise = (async () => {
    // Without the graph, titles stay file names and no note counts as ended or replaced.
    const [tree, graph] = await Promise.all([api.tree(), graphOf(revision).catch((): Graph => ({ nodes: [], edges: [] }))]);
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
  })();
  catalogCall = { revision, promise };
  promise.catch(() => {
    if (catalogCall?.promise === promise) catalogCall = undefined;
  });
  return promise;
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
