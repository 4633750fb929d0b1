// The dashboard tab: the cortex in figures (notes, links, notes added in a period and by whom,
// what needs care, what changed lately) and how agents used it (their memory tool calls by hour,
// day and month). Reads the shared graph of the revision, the dated notes and the usage report of
// the period; every read failure keeps what it showed.
import { useEffect, useRef, useState } from "react";
import { api, type Graph, type NoteSummary, type UsageReport } from "../bridge/facade";
import * as A from "../lib/activity";
import { relativeTime } from "../lib/chats";
import { displayTitle } from "../lib/displayTitle";
import { isEnded } from "../lib/fuzzy";
import { keptGraph } from "../notes/catalog";
import { useShell } from "../state/shell";
import { useUser } from "../state/user";
import { Bars, CALLS_HEADING, CallsChart, CountedRows, HeatStrip, HourChart, Tile } from "./ActivityCharts";
import "./dashboard.css";

type Props = { revision: number; due: NoteSummary[]; openNote: (path: string) => void; openDue: () => void };

const EMPTY: Graph = { nodes: [], edges: [] };
const num = (n: number) => n.toLocaleString();
const when = (t: number | null, now: number) => (t === null ? "—" : relativeTime(t, now));

export function Dashboard({ revision, due, openNote, openDue }: Props) {
  const cortex = useUser((s) => s.cortex);
  const [period, setPeriod] = useState<A.Period>("month");
  const [graph, setGraph] = useState<Graph>(EMPTY);
  const [dated, setDated] = useState<NoteSummary[]>([]);
  const [usage, setUsage] = useState<{ period: A.Period; report: UsageReport } | null>(null);
  const asked = useRef(0);

  // The graph and the dated notes change only with the cortex's lists.
  const shape = useShell((s) => s.shape);
  useEffect(() => {
    let live = true;
    keptGraph(shape).then((g) => live && setGraph(g), () => {});
    api.datedNotes().then((d) => live && setDated(d), () => {});
    return () => {
      live = false;
    };
  }, [shape]);

  useEffect(() => {
    const mine = ++asked.current;
    api.usage(A.periodDays(period, new Date())).then(
      (report) => mine === asked.current && setUsage({ period, report }),
      () => {},
    );
  }, [period, revision]);

  const now = new Date();
  const report = usage?.period === period ? usage.report : null;
  const w = A.whenText(period);
  const figures = A.cortexFigures(graph);
  const added = A.notesAdded(period, now, dated);
  const changed = A.changedLately(dated);
  return (
    <div className="dashboard">
      <header className="dash-head">
        <div className="dash-title">
          <h2>Dashboard</h2>
          {cortex && <span className="dash-path clip">{cortex}</span>}
        </div>
        <div className="dash-periods" role="group" aria-label="Period">
          {A.PERIODS.map((p) => (
            <button key={p.id} className={period === p.id ? "on" : ""} aria-pressed={period === p.id} onClick={() => setPeriod(p.id)}>
              {p.label}
            </button>
          ))}
        </div>
      </header>

      <div className="dash-tiles">
        <Tile value={num(figures.notes)} label={`notes · ${num(figures.keptByAgents)} kept by agents`} />
        <Tile value={num(figures.links)} label="links between notes" />
        <Tile
          value={num(added.agents + added.you)}
          label={added.agents + added.you === 0 ? `notes added ${w}` : `added ${w} · ${num(added.agents)} by agents, ${num(added.you)} by you`}
        />
        <Tile value={report ? num(report.total) : "—"} label={`agent calls ${w}${report && report.failed > 0 ? ` · ${num(report.failed)} failed` : ""}`} />
      </div>

      <section className="dash-section" aria-label="Notes added">
        <h3>Notes added</h3>
        {added.agents + added.you === 0 ? (
          <p className="act-none">No new notes {w} yet.</p>
        ) : (
          <>
            <Bars
              label="Notes added"
              bars={added.buckets.map((b) => ({
                label: b.label,
                future: b.future,
                total: b.you + b.agents,
                segments: [
                  { value: b.you, colour: A.USER_COLOUR },
                  { value: b.agents, colour: A.agentColour(0) },
                ],
                tip: b.future ? null : `${b.title}: ${A.countText(b.you + b.agents, "note")}\nBy agents ${num(b.agents)}\nBy you ${num(b.you)}`,
              }))}
            />
            <div className="dash-legend">
              <span>
                <i style={{ background: A.agentColour(0) }} />
                By agents
              </span>
              <span>
                <i style={{ background: A.USER_COLOUR }} />
                By you
              </span>
            </div>
          </>
        )}
      </section>

      <div className="dash-pair">
        <section className="dash-section" aria-label="Who writes">
          <h3>Who writes</h3>
          <table className="dash-who">
            <thead>
              <tr>
                <th aria-label="Who" />
                <th data-tip="Notes they wrote last">Notes</th>
                <th>Calls {w}</th>
                <th>Last active</th>
              </tr>
            </thead>
            <tbody>
              {A.actors(figures.byFolder.user ?? 0, dated, report).map((a) => (
                <tr key={a.name}>
                  <td>
                    <span className="dash-who-name">
                      <span className="act-swatch" style={{ background: a.colour }} />
                      <span className="clip">{a.name}</span>
                    </span>
                  </td>
                  <td>{num(a.notes)}</td>
                  <td>{a.calls === null ? "" : num(a.calls)}</td>
                  <td>{when(a.last, now.getTime())}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
        <section className="dash-section" aria-label="Needs care">
          <h3>Needs care</h3>
          <ul className="dash-care">
            <li className={due.length ? "" : "zero"}>
              {due.length > 0 ? (
                <button data-tip="Open the list" onClick={openDue}>
                  <span>Facts due for a recheck</span>
                  <b>{num(due.length)}</b>
                </button>
              ) : (
                <>
                  <span>Facts due for a recheck</span>
                  <b>0</b>
                </>
              )}
            </li>
            {(
              [
                ["Unlinked notes", figures.unlinked],
                ["Superseded decisions", figures.superseded],
                ["Deprecated decisions", figures.deprecated],
                ["Retired facts", figures.retired],
              ] as const
            ).map(([label, n]) => (
              <li key={label} className={n ? "" : "zero"}>
                <span>{label}</span>
                <b>{num(n)}</b>
              </li>
            ))}
          </ul>
        </section>
      </div>

      <section className="dash-section" aria-label="Changed lately">
        <h3>Changed lately</h3>
        {changed.length === 0 ? (
          <p className="act-none">Nothing yet.</p>
        ) : (
          <div className="dash-changed">
            {changed.map((n) => (
              <button key={n.path} className={`dash-note${isEnded(n.status) ? " ended" : ""}`} style={{ color: `var(--${n.folder})` }} onClick={() => openNote(n.path)}>
                <span className="dash-note-title clip">{displayTitle(n.title, n.path)}</span>
                <small>
                  {A.writerOf(n)} · {when(A.noteTime(n.updated ?? n.created), now.getTime())}
                </small>
              </button>
            ))}
          </div>
        )}
      </section>

      <section className="dash-section" aria-label="Agent activity">
        <h3>Agent activity</h3>
        <p className="dash-hint">Every memory tool call agents made on this cortex. Quillvane keeps when, which agent and which tool, never what was asked or written.</p>
        {report && <AgentActivity period={period} report={report} now={now} />}
      </section>
    </div>
  );
}

function AgentActivity({ period, report, now }: { period: A.Period; report: UsageReport; now: Date }) {
  if (report.first_call === null) {
    return <p className="act-none">No agent has used this cortex yet. Once one searches or saves a memory, its calls show up here.</p>;
  }
  const w = A.whenText(period);
  const t = now.getTime();
  const favourite = report.agents[0] ?? null;
  const busiest = A.mostActiveDay(report);
  const peak = A.peakHour(report.hours);
  const long = period !== "today";
  return (
    <>
      <HeatStrip period={period} report={report} now={now} />
      {report.total === 0 ? (
        <div className="act-quiet">
          <p>No agent calls {w} yet.</p>
          <p className="act-none">They show up here as soon as an agent searches, reads or saves a memory.</p>
        </div>
      ) : (
        <>
          <div className="dash-tiles wide">
            <Tile value={num(report.total)} label={`calls${report.failed > 0 ? ` · ${num(report.failed)} failed` : ""}`} />
            {long && <Tile value={`${num(report.active_days)}/${num(report.days)}`} label="active days so far" />}
            {long && <Tile value={A.countText(report.current_streak, "day")} label={`current streak · longest ${A.countText(report.longest_streak, "day")}`} />}
            <Tile value={favourite?.name ?? "—"} label={favourite ? `favorite agent · ${A.countText(favourite.calls, "call")}` : "favorite agent"} />
            {long && <Tile value={busiest ? A.mostActiveDayText(busiest) : "—"} label={busiest ? `most active day · ${A.countText(busiest.calls, "call")}` : "most active day"} />}
            <Tile value={peak === null ? "—" : A.hourText(peak)} label="peak hour" />
          </div>
          <h4>{CALLS_HEADING[period]}</h4>
          <CallsChart period={period} report={report} now={now} />
          <div className="dash-pair">
            <div>
              <h4>Agents</h4>
              <CountedRows
                label="Agents"
                rows={report.agents.map((a, i) => ({ ...a, colour: A.agentColour(i) }))}
                aside={(r) => when(A.noteTime(r.last), t)}
                none="No calls in this period."
              />
            </div>
            <div>
              <h4>Tools</h4>
              <CountedRows
                label="Tools"
                rows={report.tools.map((x) => ({ ...x, colour: A.agentColour(0) }))}
                aside={(r) => when(A.noteTime(r.last), t)}
                none="No calls yet in this period."
                mono
              />
            </div>
          </div>
          {long && (
            <>
              <h4>Hour of day</h4>
              <HourChart hours={report.hours} />
            </>
          )}
        </>
      )}
    </>
  );
}
