// The graph's two workspace views: the home map of the whole cortex, and the local graph that
// follows the selected note with its reach.
import { PanelRight } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import type { Graph } from "../bridge/facade";
import { keepNeighbourhood, neighbourhood } from "../lib/inspector";
import { readStorage, writeStorage } from "../state/persist";
import { openPath, useShell } from "../state/shell";
import { CardColumn } from "../notes/CardColumn";
import { DepthSelector, InViewStats } from "../notes/Reach";
import { displayTitle } from "../lib/displayTitle";
import { useCortexGraph } from "./data";
import { Insights } from "./Insights";
import { warmWorker } from "./jobs";
import { MemoryGraph, type MemoryGraphHandle } from "./MemoryGraph";
import { useGraphCards } from "../state/workspace";

const openNode = (graph: Graph, id: string) => {
  const node = graph.nodes.find((n) => n.id === id);
  if (node) openPath(node.path);
};

export function GraphHome() {
  const graph = useCortexGraph();
  const { cards } = useGraphCards();
  const handle = useRef<MemoryGraphHandle>(null);
  // The layout worker comes up while the notes are on their way.
  useEffect(warmWorker, []);
  return (
    <div className="graph-view">
      {graph && <MemoryGraph ref={handle} graph={graph} onOpen={(id) => openNode(graph, id)} />}
      {graph && cards && <Insights graph={graph} handle={handle} />}
      {graph && !graph.nodes.length && <p className="graph-empty">Your cortex has no notes yet. Notes you and your agents write show here, linked as they link.</p>}
    </div>
  );
}

const DEPTH_KEY = "quillvane.localGraph.depth";
function storedDepth(): 1 | 2 | 3 {
  const n = Number(readStorage(DEPTH_KEY));
  return n === 1 || n === 2 || n === 3 ? n : 1;
}

// `moveToGraphPane`: where the workspace offers it (the tab stands outside the graph pane), the
// card's action that moves the tab there.
export function LocalGraphTab({ moveToGraphPane }: { moveToGraphPane?: () => void }) {
  const graph = useCortexGraph();
  const path = useShell((s) => s.selected);
  const [depth, setDepth] = useState(storedDepth);
  const last = useRef<Graph | null>(null);
  const near = useMemo(() => (graph ? (last.current = keepNeighbourhood(last.current, neighbourhood(graph, path ?? undefined, depth))) : null), [graph, path, depth]);
  const centre = near?.nodes.find((n) => n.path === path);
  const title = centre ? displayTitle(centre.title, centre.path) : path ? (path.split("/").pop() ?? path).replace(/\.md$/, "") : null;
  const choose = (n: 1 | 2 | 3) => {
    setDepth(n);
    writeStorage(DEPTH_KEY, String(n));
  };
  const count = near?.nodes.length ?? 0;
  return (
    <div className="graph-view local-graph-view">
      {near && count > 0 && <MemoryGraph graph={near} saveLayout={false} focus={centre?.id ?? null} onOpen={(id) => openNode(near, id)} />}
      {near && count > 0 && <div className="graph-vignette" aria-hidden="true" />}
      {near && count === 0 && <p className="graph-empty">{path ? "This note isn't in the graph yet." : "Open a note to see what it links to."}</p>}
      <CardColumn
        label="About this graph"
        className="graph-about"
        cards={[
          {
            id: "local",
            title: title ?? "No note open",
            meta: path ? `${count} ${count === 1 ? "note" : "notes"}` : undefined,
            action: moveToGraphPane && (
              <button className="icon-btn card-action" aria-label="Move to the graph pane" data-tip="Move to the graph pane" onClick={moveToGraphPane}>
                <PanelRight size={13} />
              </button>
            ),
            body: (
              <>
                <p className="card-text">The notes around the selected note. Click one here, or open a note anywhere, and the graph centers on it.</p>
                <div role="group" aria-label="Reach">
                  <DepthSelector depth={depth} onChange={choose} />
                </div>
                {path && near && count > 0 && <InViewStats graph={near} />}
                {path && title && (
                  <button className="link" onClick={() => openPath(path)}>
                    Open {title}
                  </button>
                )}
              </>
            ),
          },
        ]}
      />
    </div>
  );
}
