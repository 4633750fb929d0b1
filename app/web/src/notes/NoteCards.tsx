// The note's cards beside the text ("About this note"): its properties, the notes within reach
// of it, an outline of its headings that follows the scrolling, its links both ways and the
// files it links to; each card folds, and the column keeps the order the person dragged its
// cards into.
import { EditorView } from "@codemirror/view";
import { Network } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { type Graph, type NoteView } from "../bridge/facade";
import { isEnded } from "../lib/fuzzy";
import { keepNeighbourhood, neighbourhood } from "../lib/inspector";
import { mac } from "../state/commands";
import { previewHandlers } from "../ui/NotePreview";
import { CardColumn, type Card } from "./CardColumn";
import type { Heading } from "./headings";
import { setDepth, useInspector } from "./inspector";
import { LocalGraph } from "./LocalGraph";
import { DepthSelector, InViewStats } from "./Reach";
import { useCortexGraph } from "../graph/data";
import { displayTitle } from "../lib/displayTitle";

export type NoteCardsProps = {
  note: NoteView;
  properties: ReactNode;
  headings: Heading[];
  files: string[];
  view: () => EditorView | null;
  scroller: () => HTMLElement | null;
  openNote: (path: string, beside: boolean) => void;
  openAsset: (path: string) => void;
  showLocalGraph: () => void;
  // Whether the note's view shows: its small graph (a drawing context of its own) is there only
  // then, so hidden tabs hold none.
  visible: boolean;
};

export function NoteCards(p: NoteCardsProps) {
  const links = p.note.backlinks.length + p.note.outgoing.length;
  const cards: Card[] = [
    { id: "properties", title: "Properties", body: p.properties },
    {
      id: "graph",
      title: "Local graph",
      action: (
        <button className="icon-btn card-action" aria-label="Show the local graph in the graph pane" data-tip="Show in the graph pane" onClick={p.showLocalGraph}>
          <Network size={13} />
        </button>
      ),
      body: <GraphCard note={p.note} visible={p.visible} openNote={(path) => p.openNote(path, false)} openAsset={p.openAsset} />,
    },
  ];
  if (p.headings.length) cards.push({ id: "outline", title: "Outline", meta: String(p.headings.length), body: <Outline {...p} /> });
  cards.push({ id: "links", title: "Links", meta: links ? String(links) : undefined, body: <LinksCard note={p.note} openNote={p.openNote} /> });
  if (p.files.length) cards.push({ id: "files", title: "Files", meta: String(p.files.length), body: <FilesCard files={p.files} openAsset={p.openAsset} /> });
  return <CardColumn cards={cards} label="About this note" />;
}

// The notes within reach of this one, counted by folder, with the reach to choose.
function GraphCard({ note, visible, openNote, openAsset }: { note: NoteView; visible: boolean; openNote: (path: string) => void; openAsset: (path: string) => void }) {
  const depth = useInspector((s) => s.depth);
  const graph = useCortexGraph();
  // An unchanged neighbourhood stays the same object, so the drawing keeps its layout.
  const last = useRef<Graph | null>(null);
  const near = useMemo(() => (graph ? (last.current = keepNeighbourhood(last.current, neighbourhood(graph, note.summary.path, depth))) : null), [graph, note.summary.path, depth]);
  return (
    <div className="graph-card">
      {near && !near.nodes.length && <p className="card-text">This note isn't in the graph yet.</p>}
      {near && near.nodes.length > 0 && visible && <LocalGraph key={note.summary.path} graph={near} path={note.summary.path} openNote={openNote} openAsset={openAsset} />}
      {near && near.nodes.length > 0 && <InViewStats graph={near} />}
      <DepthSelector depth={depth} onChange={setDepth} />
    </div>
  );
}

// One row per heading; the heading the reading position is in is marked, following the scroll.
function Outline({ headings, view, scroller }: NoteCardsProps) {
  const [current, setCurrent] = useState(-1);
  useEffect(() => {
    const area = scroller();
    const v = view();
    if (!area || !v) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      const box = area.getBoundingClientRect();
      const atEnd = area.scrollTop + area.clientHeight >= area.scrollHeight - 2;
      const y = atEnd ? box.bottom - 48 : box.top + 48;
      let at = -1;
      headings.forEach((h, i) => {
        const c = v.coordsAtPos(h.from);
        if (c && c.top <= y) at = i;
      });
      setCurrent(at);
    };
    const onScroll = () => (frame ||= requestAnimationFrame(measure));
    measure();
    area.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      area.removeEventListener("scroll", onScroll);
      cancelAnimationFrame(frame);
    };
    // The getters stay the same for the pane's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [headings]);
  const top = Math.min(...headings.map((h) => h.level));
  const go = (h: Heading) => {
    const v = view();
    if (!v) return;
    const end = v.state.doc.lineAt(h.from).to;
    v.dispatch({ selection: { anchor: end }, effects: EditorView.scrollIntoView(end, { y: "start", yMargin: 24 }) });
    v.focus();
  };
  return (
    <ol className="outline">
      {headings.map((h, i) => (
        <li key={`${h.from}`}>
          <button className={`outline-row${i === current ? " current" : ""}`} aria-current={i === current ? "location" : undefined} style={{ paddingLeft: 6 + 12 * (h.level - top) }} onClick={() => go(h)}>
            {h.text}
          </button>
        </li>
      ))}
    </ol>
  );
}

function NoteRow({ n, openNote }: { n: NoteView["backlinks"][number]; openNote: (path: string, beside: boolean) => void }) {
  return (
    <li>
      <button className={`card-note${isEnded(n.status) ? " ended" : ""}`} data-tip={n.path} onClick={(e) => openNote(n.path, mac ? e.metaKey : e.ctrlKey)} {...previewHandlers({ path: n.path })}>
        <i className={`dot ${n.folder}`} />
        <span>{displayTitle(n.title, n.path)}</span>
      </button>
    </li>
  );
}

function LinksCard({ note, openNote }: { note: NoteView; openNote: (path: string, beside: boolean) => void }) {
  if (!note.backlinks.length && !note.outgoing.length) return <p className="card-text">No links yet</p>;
  const group = (label: string, list: NoteView["backlinks"]) =>
    list.length > 0 && (
      <div className="card-group">
        <h4>{label}</h4>
        <ul>{list.map((n) => <NoteRow key={n.path} n={n} openNote={openNote} />)}</ul>
      </div>
    );
  return (
    <>
      {group("Linked from", note.backlinks)}
      {group("Links to", note.outgoing)}
    </>
  );
}

function FilesCard({ files, openAsset }: { files: string[]; openAsset: (path: string) => void }) {
  return (
    <ul className="card-files">
      {files.map((f) => {
        const name = f.slice(f.lastIndexOf("/") + 1);
        const dot = name.lastIndexOf(".");
        return (
          <li key={f}>
            <button className="card-file" data-tip={f} onClick={() => openAsset(f)}>
              <span className="file-name">{dot > 0 ? name.slice(0, dot) : name}</span>
              {dot > 0 && <span className="file-ext">{name.slice(dot + 1).toUpperCase()}</span>}
            </button>
          </li>
        );
      })}
    </ul>
  );
}
