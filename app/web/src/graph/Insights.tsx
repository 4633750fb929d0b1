// "About this cortex": cards over the graph that sum the cortex up and point into it. Hovering a
// row highlights its note, a click opens it, and a cluster lights all its notes.
import { LayoutDashboard } from "lucide-react";
import { useEffect, useMemo, useState, type ReactNode, type RefObject } from "react";
import { api, type Graph, type GraphNode, type NoteSummary, type UsageReport } from "../bridge/facade";
import { isEnded } from "../lib/fuzzy";
import { displayTitle } from "../lib/displayTitle";
import * as A from "../lib/activity";
import { CardColumn, type Card } from "../notes/CardColumn";
import { openPath, useShell } from "../state/shell";
import { requestDashboard } from "../state/user";
import { CallsChart } from "../ui/ActivityCharts";
import { clusters, counts, countText, mostLinked, unlinked } from "./insights";
import type { MemoryGraphHandle } from "./MemoryGraph";

const FOLDERS: [string, string][] = [
  ["user", "Your notes"],
  ["memory", "Memory"],
  ["decisions", "Decisions"],
  ["facts", "Facts"],
];

function Stat({ label, value, folder, trend = 0 }: { label: string; value: ReactNode; folder?: string; trend?: number }) {
  return (
    <div className="stat">
      <dt>{folder && <i className={`dot ${folder}`} />}{label}</dt>
      <dd>
        {trend !== 0 && (
          <span className={`trend${trend > 0 ? " up" : ""}`} data-tip="Against the week before">
            {trend > 0 ? `+${trend}` : trend}
          </span>
        )}
        {value}
      </dd>
    </div>
  );
}

// A read of the cortex made when the cards show and again at each new revision; a failed read
// keeps what was read before.
function useRevisionRead<T>(read: () => Promise<T>, initial: T): T {
  const revision = useShell((s) => s.revision);
  const [value, setValue] = useState<T>(initial);
  useEffect(() => {
    let live = true;
    read().then((v) => live && setValue(v), () => {});
    return () => void (live = false);
  }, [read, revision]);
  return value;
}

const readMonthUsage = () => api.usage(A.periodDays("month", new Date()));
const readDated = () => api.datedNotes();
const NO_NOTES: NoteSummary[] = [];

function Activity({ report }: { report: UsageReport | null }) {
  if (!report) return <SeeAll />;
  if (!report.total) {
    return (
      <>
        <p className="card-text">No agent calls yet this month.</p>
        <SeeAll />
      </>
    );
  }
  return (
    <>
      <CallsChart period="month" report={report} now={new Date()} compact />
      <dl className="stats">
        <Stat label="Calls" value={report.total.toLocaleString()} />
        <Stat label="Active days so far" value={`${report.active_days}/${report.days}`} />
      </dl>
      <div className="card-group">
        <h4>Busiest agents</h4>
        <dl className="stats">
          {report.agents.slice(0, 3).map((a, i) => (
            <div className="stat" key={a.name}>
              <dt>
                <i className="dot" style={{ background: A.agentColour(i) }} />
                {a.name}
              </dt>
              <dd>{a.calls.toLocaleString()}</dd>
            </div>
          ))}
        </dl>
      </div>
      <SeeAll />
    </>
  );
}

const SeeAll = () => (
  <button className="link" onClick={requestDashboard}>
    See all activity
  </button>
);

export function Insights({ graph, handle }: { graph: Graph; handle: RefObject<MemoryGraphHandle | null> }) {
  const due = useShell((s) => s.factsDue);
  const c = useMemo(() => counts(graph), [graph]);
  const hubs = useMemo(() => mostLinked(graph), [graph]);
  const groups = useMemo(() => clusters(graph), [graph]);
  const lone = useMemo(() => unlinked(graph), [graph]);
  const dated = useRevisionRead(readDated, NO_NOTES);
  const week = useMemo(() => A.thisWeek(dated, Date.now()), [dated]);
  const usage = useRevisionRead<UsageReport | null>(readMonthUsage, null);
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

  const cards: Card[] = [
    {
      id: "cortex",
      title: "Cortex",
      meta: countText(c.notes, "note"),
      body: (
        <dl className="stats">
          {FOLDERS.map(([folder, label]) => <Stat key={folder} label={label} value={c.byFolder[folder] ?? 0} folder={folder} />)}
          {c.files > 0 && <Stat label="Files" value={c.files} />}
          <Stat label="Links" value={c.links} />
        </dl>
      ),
    },
    {
      id: "week",
      title: "This week",
      body: (
        <>
          <dl className="stats">
            <Stat label="By your agents" value={week.agents} trend={week.agentsTrend} folder="memory" />
            <Stat label="By you" value={week.you} trend={week.youTrend} folder="user" />
          </dl>
          {week.recent.length > 0 && (
            <div className="card-group">
              <h4>Changed lately</h4>
              {week.recent.map((n) => row(n))}
            </div>
          )}
        </>
      ),
    },
    {
      id: "activity",
      title: "Agent activity",
      meta: usage ? `${usage.total.toLocaleString()} this month` : undefined,
      action: (
        <button className="icon-btn card-action" aria-label="Open the dashboard" data-tip="Open the dashboard" onClick={requestDashboard}>
          <LayoutDashboard size={13} />
        </button>
      ),
      body: <Activity report={usage} />,
    },
  ];
  if (hubs.length) cards.push({ id: "hubs", title: "Most linked", body: hubs.map((n) => row(n, n.degree)) });
  if (groups.length) {
    cards.push({
      id: "clusters",
      title: "Clusters",
      meta: String(groups.length),
      body: (
        <>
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
        </>
      ),
    });
  }
  if (lone.length) {
    cards.push({
      id: "unlinked",
      title: "Unlinked",
      meta: String(lone.length),
      body: (
        <>
          {lone.slice(0, 8).map((n) => row(n))}
          {lone.length > 8 && <p className="card-text">and {lone.length - 8} more</p>}
        </>
      ),
    });
  }
  if (due.length) cards.push({ id: "due", title: "Due for a recheck", meta: String(due.length), body: due.map((n) => row(n, (n.review_due ?? "").slice(0, 10))) });
  return <CardColumn cards={cards} label="About this cortex" className="cortex-insights" />;
}
