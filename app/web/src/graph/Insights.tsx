// "About this cortex": cards over the graph that sum the cortex up and point into it. Hovering a
// row highlights its note, a click opens it, and a cluster lights all its notes.
import { useEffect, useMemo, useState, type ReactNode, type RefObject } from "react";
import type { Graph, GraphNode } from "../bridge/facade";
import { isEnded } from "../lib/fuzzy";
import { displayTitle } from "../lib/displayTitle";
import { openPath, useShell } from "../state/shell";
import { clusters, counts, countText, mostLinked, unlinked } from "./insights";
import type { MemoryGraphHandle } from "./MemoryGraph";

const FOLDERS: [string, string][] = [
  ["user", "Your notes"],
  ["memory", "Memory"],
  ["decisions", "Decisions"],
  ["facts", "Facts"],
];

function Card({ id, title, meta, children }: { id: string; title: string; meta?: string; children: ReactNode }) {
  return (
    <section className="card" data-card={id} aria-label={title}>
      <header className="card-head">
        <span className="card-title">{title}</span>
        {meta && <span className="card-meta">{meta}</span>}
      </header>
      <div className="card-body">{children}</div>
    </section>
  );
}

function Stat({ label, value, folder }: { label: string; value: number; folder?: string }) {
  return (
    <div className="stat">
      <dt>{folder && <i className={`dot ${folder}`} />}{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

export function Insights({ graph, handle }: { graph: Graph; handle: RefObject<MemoryGraphHandle | null> }) {
  const due = useShell((s) => s.factsDue);
  const c = useMemo(() => counts(graph), [graph]);
  const hubs = useMemo(() => mostLinked(graph), [graph]);
  const groups = useMemo(() => clusters(graph), [graph]);
  const lone = useMemo(() => unlinked(graph), [graph]);
  const [selected, setSelected] = useState<string | null>(null);
  useEffect(() => setSelected(null), [graph]);
  useEffect(() => () => handle.current?.clear(), [handle]);
  const byPath = useMemo(() => new Map(graph.nodes.map((n) => [n.path, n])), [graph]);
  const mark = (id: string | null) => handle.current?.highlight(id);

  const row = (n: Pick<GraphNode, "path" | "title" | "folder" | "status">, value?: ReactNode, key?: string) => (
    <button
      key={key ?? n.path}
      className={`card-note${isEnded(n.status) ? " ended" : ""}`}
      onPointerEnter={() => mark(byPath.get(n.path)?.id ?? null)}
      onPointerLeave={() => mark(null)}
      onClick={() => openPath(n.path)}
    >
      <i className={`dot ${n.folder}`} />
      <span>{displayTitle(n.title, n.path)}</span>
      {value !== undefined && <span className="card-meta">{value}</span>}
    </button>
  );

  const light = (hub: GraphNode, members: GraphNode[]) => {
    if (selected === hub.id) {
      handle.current?.clear();
      setSelected(null);
      return;
    }
    handle.current?.play(members.map((m) => ({ from: null, to: m.id, strength: m.id === hub.id ? 1 : 0.6, via: false })));
    setSelected(hub.id);
  };

  return (
    <aside className="note-cards cortex-insights" aria-label="About this cortex">
      <Card id="cortex" title="Cortex" meta={countText(c.notes, "note")}>
        <dl className="stats">
          {FOLDERS.map(([folder, label]) => <Stat key={folder} label={label} value={c.byFolder[folder] ?? 0} folder={folder} />)}
          {c.files > 0 && <Stat label="Files" value={c.files} />}
          <Stat label="Links" value={c.links} />
        </dl>
      </Card>
      {hubs.length > 0 && <Card id="hubs" title="Most linked">{hubs.map((n) => row(n, n.degree))}</Card>}
      {groups.length > 0 && (
        <Card id="clusters" title="Clusters" meta={String(groups.length)}>
          {groups.slice(0, 6).map(({ hub, members }) => (
            <button
              key={hub.id}
              className={`card-note cluster ${hub.folder}`}
              aria-pressed={selected === hub.id}
              data-tip={selected === hub.id ? "Clear" : "Light up its notes"}
              onPointerEnter={() => mark(hub.id)}
              onPointerLeave={() => mark(null)}
              onClick={() => light(hub, members)}
            >
              <i className={`dot ${hub.folder}`} />
              <span>Around {displayTitle(hub.title, hub.path)}</span>
              <span className="card-meta">{members.length}</span>
            </button>
          ))}
          {groups.length > 6 && <p className="card-text">and {groups.length - 6 === 1 ? "1 smaller one" : `${groups.length - 6} smaller ones`}</p>}
        </Card>
      )}
      {lone.length > 0 && (
        <Card id="unlinked" title="Unlinked" meta={String(lone.length)}>
          {lone.slice(0, 8).map((n) => row(n))}
          {lone.length > 8 && <p className="card-text">and {lone.length - 8} more</p>}
        </Card>
      )}
      {due.length > 0 && (
        <Card id="due" title="Due for a recheck" meta={String(due.length)}>
          {due.map((n) => row(n, (n.review_due ?? "").slice(0, 10)))}
        </Card>
      )}
    </aside>
  );
}
