// The cortex's graph for the views that draw it, from the read of each revision that every view
// shares; a view starts from the last graph read (empty before the first) and shows the answer
// when it arrives (a failed read keeps what it showed). The developer panel's synthetic notes,
// when there are any, are merged in.
import { useEffect, useMemo, useState } from "react";
import type { Graph } from "../bridge/facade";
import { useDev } from "../dev/devtools";
import { mergeSynthetic } from "../dev/synthetic";
import { keptGraph } from "../notes/catalog";
import { useShell } from "../state/shell";

let last: { revision: number; graph: Graph } | null = null;

export function useCortexGraph(): Graph | null {
  const revision = useShell((s) => s.revision);
  const [graph, setGraph] = useState<Graph | null>(() => last?.graph ?? null);
  useEffect(() => {
    let live = true;
    keptGraph(revision).then(
      (g) => {
        if (!last || last.revision <= revision) last = { revision, graph: g };
        if (live) setGraph(g);
      },
      () => {},
    );
    return () => void (live = false);
  }, [revision]);
  const synthetic = useDev((s) => s.synthetic);
  return useMemo(() => (graph ? mergeSynthetic(graph, synthetic) : null), [graph, synthetic]);
}
