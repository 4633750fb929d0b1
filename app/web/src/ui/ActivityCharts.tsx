// The pieces that show the cortex's activity, shared by the dashboard and the "Agent activity"
// card: tiles, stacked bar charts (calls by period, notes added, the hour of day), the heat strip
// with its legend, and counted-list rows. What they show comes from `lib/activity`.
import type { UsageCount, UsageReport } from "../bridge/facade";
import * as A from "../lib/activity";
import "./activity.css";

export function Tile({ value, label }: { value: string; label: string }) {
  return (
    <div className="act-tile">
      <b>{value}</b>
      <span>{label}</span>
    </div>
  );
}

export type Segment = { value: number; colour: string };
export type BarView = { label: string | null; future: boolean; total: number; segments: Segment[]; tip: string | null };

// Bars side by side, each as tall as its total against the largest (at least 1), its segments
// stacked from the bottom in order.
export function Bars({ bars, label, compact = false }: { bars: BarView[]; label: string; compact?: boolean }) {
  const max = A.largest(bars.map((b) => b.total));
  return (
    <div className={`act-bars${compact ? " compact" : ""}`} role="group" aria-label={label}>
      <div className="act-bars-plot">
        {bars.map((b, i) => (
          <div key={i} className={`act-bar${b.future ? " future" : ""}`} data-tip={b.tip ?? undefined} data-total={b.total}>
            <div className="act-bar-fill" style={{ height: `${(b.total / max) * 100}%` }}>
              {b.segments
                .filter((s) => s.value > 0)
                .map((s, k) => (
                  <div key={k} className="act-seg" style={{ flexGrow: s.value, background: s.colour }} />
                ))}
            </div>
          </div>
        ))}
      </div>
      <div className="act-bars-axis" aria-hidden="true">
        {bars.map((b, i) => (
          <span key={i}>{b.label ?? ""}</span>
        ))}
      </div>
    </div>
  );
}

// The calls of the period: by hour today, by day in a month, by month in a year.
export function CallsChart({ period, report, now, compact = false, label }: { period: A.Period; report: UsageReport; now: Date; compact?: boolean; label?: string }) {
  const names = report.agents.map((a) => a.name);
  const bars = A.callBars(period, now, report).map((b) => ({
    label: b.label,
    future: b.future,
    total: b.calls,
    segments: b.split ? b.split.map((value, i) => ({ value, colour: A.agentColour(i) })) : [{ value: b.calls, colour: A.agentColour(0) }],
    tip: A.callTip(b, names),
  }));
  return <Bars bars={bars} label={label ?? CALLS_HEADING[period]} compact={compact} />;
}

export const CALLS_HEADING: Record<A.Period, string> = { today: "Calls per hour", month: "Calls per day", year: "Calls per month" };

// Calls by hour of the day over the whole period.
export function HourChart({ hours }: { hours: number[] }) {
  const bars = hours.map((calls, h) => ({
    label: [0, 6, 12, 18].includes(h) ? A.hourText(h) : null,
    future: false,
    total: calls,
    segments: [{ value: calls, colour: A.agentColour(0) }],
    tip: `${A.hourText(h)}: ${A.countText(calls, "call")}`,
  }));
  return <Bars bars={bars} label="Hour of day" />;
}

function Cell({ cell }: { cell: A.HeatCell }) {
  if (cell.kind === "blank") return <span className="act-cell blank" />;
  if (cell.kind === "future") return <span className="act-cell future">{cell.day ?? ""}</span>;
  return (
    <span className={`act-cell level-${cell.level}`} data-tip={cell.tip} data-count={cell.count}>
      {cell.day ?? ""}
    </span>
  );
}

// The heat strip of a period with its legend.
export function HeatStrip({ period, report, now }: { period: A.Period; report: UsageReport; now: Date }) {
  const strip = A.heatStrip(period, now, report);
  return (
    <div className={`act-heat ${strip.kind}`} role="group" aria-label="Calls by day">
      {strip.kind === "weeks" ? (
        <div className="act-weeks">
          <div className="act-week days" aria-hidden="true">
            <span />
            {["Mon", "", "Wed", "", "Fri", "", ""].map((d, i) => (
              <span key={i} className="act-day-label">{d}</span>
            ))}
          </div>
          {strip.weeks.map((week, w) => (
            <div key={w} className="act-week">
              <span className="act-month-label">{strip.months[w] ?? ""}</span>
              {week.map((c, d) => (
                <Cell key={d} cell={c} />
              ))}
            </div>
          ))}
        </div>
      ) : (
        <div className="act-row">
          {strip.cells.map((c, i) => (
            <div key={i} className="act-slot">
              <Cell cell={c} />
              {strip.kind === "hours" && <span className="act-hour-label">{strip.labels[i] ?? ""}</span>}
            </div>
          ))}
        </div>
      )}
      <div className="act-legend" aria-hidden="true">
        Less
        {[0, 1, 2, 3, 4].map((l) => (
          <span key={l} className={`act-cell level-${l}`} />
        ))}
        More
      </div>
    </div>
  );
}

export type CountedRow = UsageCount & { colour: string };

// Rows of names with their calls as bars, or the none text.
export function CountedRows({ rows, aside, none, mono = false, label }: { rows: CountedRow[]; aside: (r: CountedRow) => string; none: string; mono?: boolean; label: string }) {
  if (rows.length === 0) return <p className="act-none">{none}</p>;
  const max = A.largest(rows.map((r) => r.calls));
  return (
    <ul className="act-rows" aria-label={label}>
      {rows.map((r) => (
        <li key={r.name}>
          <span className="act-swatch" style={{ background: r.colour }} />
          <span className={`act-name clip${mono ? " mono" : ""}`}>{r.name}</span>
          <span className="act-track">
            <span style={{ width: `${(r.calls / max) * 100}%`, background: r.colour }} />
          </span>
          <span className="act-count">
            {r.calls.toLocaleString()}
            {r.failed > 0 && ` · ${r.failed.toLocaleString()} failed`}
          </span>
          <span className="act-aside">{aside(r)}</span>
        </li>
      ))}
    </ul>
  );
}
