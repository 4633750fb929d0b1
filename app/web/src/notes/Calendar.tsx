// The calendar side view (month mode): the notes created on each day as dots, the selected day's
// notes below, and the daily note of a day opened, or created only when it is not there yet.
import { ChevronLeft, ChevronRight, FileText } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { api, type NoteSummary } from "../bridge/facade";
import { dailyPath } from "../lib/daily";
import { addDays, dayKey, dayKeyOf, groupByDay, monthWeeks, startOfDay } from "../lib/dates";
import { findEntry, type Entry } from "../lib/explorer";
import { mac } from "../state/commands";
import { openPath, useShell } from "../state/shell";
import { openDaily } from "./actions";
import { loadNotesPrefs, useNotesPrefs } from "./prefs";

const plural = (n: number) => `${n} ${n === 1 ? "note" : "notes"}`;

export function Calendar({ shown }: { shown: boolean }) {
  const revision = useShell((s) => s.revision);
  const tree = (useShell((s) => s.tree) ?? []) as Entry[];
  const prefs = useNotesPrefs((s) => s.prefs);
  const [dated, setDated] = useState<NoteSummary[]>([]);
  const [selected, setSelected] = useState(() => startOfDay(new Date()));
  const [month, setMonth] = useState(() => ({ year: selected.getFullYear(), month: selected.getMonth() }));
  const grid = useRef<HTMLDivElement>(null);
  useEffect(() => {
    void loadNotesPrefs();
  }, []);
  useEffect(() => {
    if (shown) api.datedNotes().then(setDated, () => {});
  }, [shown, revision]);

  const byDay = useMemo(() => groupByDay(dated), [dated]);
  const today = startOfDay(new Date());
  const weeks = monthWeeks(month.year, month.month);
  const title = new Date(month.year, month.month, 1).toLocaleDateString(undefined, { month: "long", year: "numeric" });
  const weekdays = weeks[0].days.map((d) => d.toLocaleDateString(undefined, { weekday: "narrow" }));
  const hasDaily = (day: Date) => !!findEntry(tree, dailyPath(day, prefs));

  const select = (day: Date, focus = false) => {
    setSelected(day);
    setMonth({ year: day.getFullYear(), month: day.getMonth() });
    if (focus) requestAnimationFrame(() => grid.current?.querySelector<HTMLElement>(`[data-day="${dayKey(day)}"]`)?.focus());
  };
  const step = (n: number) => setMonth(({ year, month }) => ({ year: month + n < 0 ? year - 1 : month + n > 11 ? year + 1 : year, month: (month + n + 12) % 12 }));

  const onKey = (e: React.KeyboardEvent) => {
    const moves: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };
    if (e.key in moves) select(addDays(selected, moves[e.key]), true);
    else if (e.key === "Home") select(today, true);
    else if (e.key === "Enter") void openDaily(selected);
    else return;
    e.preventDefault();
  };

  const notesOf = (day: Date) => byDay.get(dayKey(day)) ?? [];
  const daily = dailyPath(selected, prefs);
  const selectedNotes = notesOf(selected).filter((n) => n.path !== daily);
  return (
    <section className="side-view calendar" hidden={!shown} aria-label="Calendar">
      <div className="calendar-head">
        <h2 aria-live="polite">{title}</h2>
        <button className="icon-btn" aria-label="Previous month" onClick={() => step(-1)}>
          <ChevronLeft size={15} />
        </button>
        <button className="icon-btn" aria-label="Next month" onClick={() => step(1)}>
          <ChevronRight size={15} />
        </button>
        <button className="btn small" data-tip="Go to today" onClick={() => select(today)}>
          Today
        </button>
      </div>
      <button className="btn calendar-today" onClick={() => void openDaily(today)}>
        {hasDaily(today) ? "Open today's note" : "New note for today"}
      </button>
      <div ref={grid} className="calendar-grid" role="grid" aria-label="Notes created by day" onKeyDown={onKey}>
        <div role="row" className="calendar-row head">
          {weekdays.map((w, i) => (
            <span key={i} role="columnheader">
              {w}
            </span>
          ))}
        </div>
        {weeks.map((w) => (
          <div role="row" className="calendar-row" key={w.week + dayKey(w.days[0])}>
            {w.days.map((d) => {
              const inside = d.getMonth() === month.month;
              const notes = inside ? notesOf(d) : [];
              const agents = notes.filter((n) => n.folder !== "user").length;
              const tip = notes.length ? `${plural(notes.length)}${agents ? ` · ${agents} by agents` : ""}` : undefined;
              const cls = ["calendar-day", inside ? "" : "outside", dayKey(d) === dayKey(today) ? "today" : "", dayKey(d) === dayKey(selected) ? "selected" : "", d.getDay() % 6 === 0 ? "weekend" : "", d > today ? "later" : ""]
                .filter(Boolean)
                .join(" ");
              return (
                <button
                  key={dayKey(d)}
                  role="gridcell"
                  data-day={dayKey(d)}
                  className={cls}
                  tabIndex={dayKey(d) === dayKey(selected) ? 0 : -1}
                  aria-selected={dayKey(d) === dayKey(selected)}
                  aria-label={d.toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" }) + (tip ? `, ${tip}` : "")}
                  data-tip={tip}
                  onClick={() => select(d)}
                  onDoubleClick={() => void openDaily(d)}
                >
                  <span>{d.getDate()}</span>
                  <span className="dots">
                    {notes.slice(0, 3).map((n) => (
                      <i key={n.path} className="on" />
                    ))}
                  </span>
                </button>
              );
            })}
          </div>
        ))}
      </div>
      <div className="calendar-notes">
        <button className={`calendar-entry daily`} onClick={() => void openDaily(selected)}>
          <FileText size={12} /> {hasDaily(selected) ? "Daily note" : "Create the daily note"}
        </button>
        {selectedNotes.length === 0 ? (
          <p className="explorer-empty">No notes were created on this day.</p>
        ) : (
          selectedNotes
            .slice()
            .reverse()
            .map((n) => (
              <button key={n.path} className={`calendar-entry ${n.folder}`} data-tip={n.path} onClick={(e) => openPath(n.path, mac ? e.metaKey : e.ctrlKey)}>
                <FileText size={12} /> {n.title}
                {n.created && n.created.length > 10 && dayKeyOf(n.created) && (
                  <small>{new Date(n.created).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })}</small>
                )}
              </button>
            ))
        )}
      </div>
    </section>
  );
}
