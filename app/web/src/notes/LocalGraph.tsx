// The small graph of the notes around one note, inside the note's cards: the memory graph with
// fixed settings (flat, without motion, silent), framed around the note, which carries a label
// with its direct neighbours. It stays hidden until its layout came to rest or 700 ms passed, so
// it does not show the settling; a click on a note opens it (a file opens in its own view).
import { useEffect, useRef, useState } from "react";
import type { Graph } from "../bridge/facade";
import { MemoryGraph } from "../graph/MemoryGraph";
import { DEFAULT_GRAPH_SETTINGS, type GraphSettings } from "../graph/settings";

const REVEAL_MS = 700;
const FIXED: GraphSettings = { ...DEFAULT_GRAPH_SETTINGS, view: "2d", animate: false, idleOrbit: false, chimes: false };

export type LocalGraphProps = {
  graph: Graph;
  path: string;
  openNote: (path: string) => void;
  openAsset: (path: string) => void;
};

// The centre and the notes one link from it.
function labelled(graph: Graph, centre: string): Set<string> {
  const near = new Set([centre]);
  for (const e of graph.edges) {
    if (e.source === centre) near.add(e.target);
    if (e.target === centre) near.add(e.source);
  }
  return near;
}

// Keyed by the note's path by its owner: another note gets a graph of its own.
export function LocalGraph({ graph, path, openNote, openAsset }: LocalGraphProps) {
  const [revealed, setRevealed] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => setRevealed(true), REVEAL_MS);
    return () => clearTimeout(t);
  }, []);
  const centre = graph.nodes.find((n) => n.path === path)?.id ?? null;
  // One record for the graph's life: the engine reads its label set as it draws, and a new
  // neighbourhood (a link more or less) brings a new set.
  const around = useRef<{ centre: string; labelled: Set<string> } | null>(null);
  if (centre !== null) {
    if (!around.current) around.current = { centre, labelled: labelled(graph, centre) };
    else around.current.labelled = labelled(graph, centre);
  }
  if (!around.current) return null;
  const open = (id: string) => {
    const n = graph.nodes.find((x) => x.id === id);
    if (n) (n.folder === "assets" ? openAsset : openNote)(n.path);
  };
  return (
    <div className={`local-graph${revealed ? " revealed" : ""}`} role="group" aria-label="Notes near this note">
      <MemoryGraph graph={graph} fixed={FIXED} around={around.current} saveLayout={false} onOpen={open} onSettled={() => setRevealed(true)} />
    </div>
  );
}
