// The small drawing of the notes around one note, inside the note's cards: laid out by force
// around the note, coloured by folder, the note and its direct neighbours named. It stays
// hidden until its layout came to rest or 700 ms passed, so it does not show the settling; a
// click on a note opens it (a file opens in its own view).
import { useEffect, useLayoutEffect, useMemo, useState } from "react";
import type { Graph } from "../bridge/facade";
import { isEnded } from "../lib/fuzzy";
import { frame, startLayout, tick, type Point } from "../lib/localLayout";
import { displayTitle } from "../lib/displayTitle";
import { placeLabels, type LabelBox } from "../graph/labelPlacement";

const WIDTH = 240;
const HEIGHT = 168;
const MARGIN = 20;
const REVEAL_MS = 700;
// A frame spends at most this much on the layout, so a large neighbourhood never stalls typing.
const FRAME_BUDGET_MS = 6;
const LABEL_CHARS = 22;
const CHAR_WIDTH = 5.5;
const FONT_PX = 10;

let measurer: { ctx: CanvasRenderingContext2D; family: string } | null | undefined;
// The drawn width of a label in the drawing's own font; an estimate where no canvas measures.
function labelWidth(text: string, bold: boolean): number {
  if (measurer === undefined) {
    const ctx = typeof document === "undefined" ? null : document.createElement("canvas").getContext("2d");
    measurer = ctx && { ctx, family: getComputedStyle(document.body).fontFamily };
  }
  if (!measurer) return text.length * CHAR_WIDTH;
  measurer.ctx.font = `${bold ? 500 : 400} ${FONT_PX}px ${measurer.family}`;
  return measurer.ctx.measureText(text).width;
}

export type LocalGraphProps = {
  graph: Graph;
  path: string;
  openNote: (path: string) => void;
  openAsset: (path: string) => void;
};

// Keyed by the note's path by its owner: another note gets a drawing of its own.
export function LocalGraph({ graph, path, openNote, openAsset }: LocalGraphProps) {
  // The places belong to the neighbourhood they were laid out for: a new one (another reach)
  // shows once its own layout has begun.
  const [placed, setPlaced] = useState<{ graph: Graph; spots: Point[] } | null>(null);
  const spots = placed?.graph === graph ? placed.spots : null;
  const [revealed, setRevealed] = useState(false);
  const centre = graph.nodes.findIndex((n) => n.path === path);
  const centreId = graph.nodes[centre]?.id;
  const named = useMemo(() => {
    const near = new Set(centreId ? [centreId] : []);
    for (const e of graph.edges) {
      if (e.source === centreId) near.add(e.target);
      if (e.target === centreId) near.add(e.source);
    }
    return near;
  }, [graph, centreId]);

  const indexOf = useMemo(() => new Map(graph.nodes.map((n, i) => [n.id, i])), [graph]);

  useEffect(() => {
    const t = setTimeout(() => setRevealed(true), REVEAL_MS);
    return () => clearTimeout(t);
  }, []);

  // Laid out before the page is painted, so a new reach never shows an empty frame.
  useLayoutEffect(() => {
    const links = graph.edges.map((e) => [indexOf.get(e.source) ?? -1, indexOf.get(e.target) ?? -1] as [number, number]);
    const layout = startLayout(graph.nodes.length, links, centre);
    let next = 0;
    const run = () => {
      const began = performance.now();
      let done = false;
      while (!done && performance.now() - began < FRAME_BUDGET_MS) done = tick(layout, 4);
      setPlaced({ graph, spots: frame(layout, WIDTH, HEIGHT, MARGIN) });
      if (done) setRevealed(true);
      else next = requestAnimationFrame(run);
    };
    run();
    return () => cancelAnimationFrame(next);
  }, [graph, centre, indexOf]);

  // The labels that show: the note's own always, its neighbours' busiest first, none covering
  // another (a label that would is left out; its note still names itself in a tooltip).
  const labels = useMemo(() => {
    if (!spots) return new Map<number, { text: string; x: number; y: number }>();
    const cands = graph.nodes
      .map((n, i) => ({ n, i }))
      .filter(({ n }) => named.has(n.id))
      .sort((a, b) => Number(b.i === centre) - Number(a.i === centre) || b.n.degree - a.n.degree || a.i - b.i)
      .map(({ n, i }) => {
        const title = displayTitle(n.title, n.path);
        const text = title.length > LABEL_CHARS ? title.slice(0, LABEL_CHARS - 1) + "…" : title;
        const w = labelWidth(text, i === centre) + 2;
        const y = spots[i].y + (i === centre ? 17 : 15);
        const box: LabelBox = { x: spots[i].x - w / 2, y: y - FONT_PX, w, h: FONT_PX + 3 };
        return { i, text, y, box, forced: i === centre };
      });
    return new Map(placeLabels(cands, WIDTH, 2).map((c) => [c.i, { text: c.text, x: c.box.x + c.box.w / 2, y: c.y }]));
  }, [graph, spots, named, centre]);

  const at = (id: string) => spots?.[indexOf.get(id) ?? -1];
  const open = (n: Graph["nodes"][number]) => (n.folder === "assets" ? openAsset(n.path) : openNote(n.path));
  return (
    <svg className={`local-graph${revealed ? " revealed" : ""}`} viewBox={`0 0 ${WIDTH} ${HEIGHT}`} role="group" aria-label="Notes near this note">
      {spots && (
        <>
          <g className="lg-links">
            {graph.edges.map((e, i) => {
              const a = at(e.source);
              const b = at(e.target);
              return a && b && e.source !== e.target && <line key={i} x1={a.x} y1={a.y} x2={b.x} y2={b.y} />;
            })}
          </g>
          {graph.nodes.map((n, i) => {
            const p = spots[i];
            const me = i === centre;
            const title = displayTitle(n.title, n.path);
            const label = labels.get(i);
            return (
              <g
                key={n.id}
                className={`lg-node ${n.folder}${me ? " centre" : ""}${isEnded(n.status) ? " ended" : ""}`}
                role="button"
                aria-label={title}
                data-path={n.path}
                data-tip={label?.text === title ? undefined : title}
                tabIndex={-1}
                onClick={() => open(n)}
              >
                <circle className="lg-hit" cx={p.x} cy={p.y} r={9} />
                <circle className="lg-dot" cx={p.x} cy={p.y} r={me ? 6 : 4.5} />
                {label && (
                  <text x={label.x} y={label.y} textAnchor="middle">
                    {label.text}
                  </text>
                )}
              </g>
            );
          })}
        </>
      )}
    </svg>
  );
}
