// The calendar side view: the notes created on each day as dots, by month or by week, the selected
// day's notes, and the daily note of a day opened, or created only when it is not there yet.
import { ChevronLeft, ChevronRight, FileText } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { api, type NoteSummary } from "../bridge/facade";
import { dailyPath } from "../lib/daily";
import { addDays, addMonths, dayKey, dayKeyOf, groupByDay, isoWeek, monthWeeks, startOfDay, weekDays } from "../lib/dates";
import { findEntry, type Entry } from "../lib/explorer";
import { mac } from "../state/commands";
import { persisted } from "../state/persist";
import { openPath, useShell } from "../state/shell";
import { countTypes } from "../lib/typeBar";
import { TypeBar } from "../ui/TypeBar";
import { openDaily } from "./actions";
import "./sidebar.css";
import { loadNotesPrefs, useNotesPrefs } from "./prefs";
import { displayTitle } from "../lib/displayTitle";

const plural = (n: number) => `${n} ${n === 1 ? "note" : "notes"}`;

const longDate = (d: Date) => d.toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" });

type Mode = "month" | "week";
export const useCalendarMode = persisted<{ mode: Mode }>("quillvane.calendar", { mode: "month" }, (s) => ({ mode: s.mode === "week" ? "week" : "month" }));

export function Calendar({ shown }: { shown: boolean }) {
  const revision = useShell((s) => s.revision);
  const tree = (useShell((s) => s.tree) ?? []) as Entry[];
  const prefs = useNotesPrefs((s) => s.prefs);
  const [dated, setDated] = useState<NoteSummary[]>([]);
  const [selected, setSelected] = useState(() => startOfDay(new Date()));
  // Any day of the shown month or week.
  const [period, setPeriod] = useState(selected);
  const mode = useCalendarMode((s) => s.mode);
  const grid = useRef<HTMLDivElement>(null);
  useEffect(() => {
    void loadNotesPrefs();
  }, []);
  useEffect(() => {
    if (shown) api.datedNotes().then(setDated, () => {});
  }, [shown, revision]);

  const byDay = useMemo(() => groupByDay(dated), [dated]);
  const today = startOfDay(new Date());
  const month = { year: period.getFullYear(), month: period.getMonth() };
  const weeks = monthWeeks(month.year, month.month);
  const week = weekDays(period);
  const short = (d: Date) => d.toLocaleDateString(undefined, { month: "short", day: "numeric" });
  const title =
    mode === "month"
      ? new Date(month.year, month.month, 1).toLocaleDateString(undefined, { month: "long", year: "numeric" })
      : `${short(week[0])} – ${short(week[6])}`;
  const weekdays = weeks[0].days.map((d) => d.toLocaleDateString(undefined, { weekday: "narrow" }));
  const hasDaily = (day: Date) => !!findEntry(tree, dailyPath(day, prefs));

  const select = (day: Date, focus = false) => {
    setSelected(day);
    setPeriod(day);
    if (focus) requestAnimationFrame(() => grid.current?.querySelector<HTMLElement>(`[data-day="${dayKey(day)}"]`)?.focus());
  };
  const step = (n: number) =>
    setPeriod((p) => (mode === "month" ? new Date(p.getFullYear(), p.getMonth() + n, 1) : addDays(p, 7 * n)));
  const setMode = (m: Mode) => {
    useCalendarMode.setState({ mode: m });
    setPeriod(selected);
  };

  const onKey = (e: React.KeyboardEvent) => {
    const moves: Record<string, number> = mode === "month" ? { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 } : { ArrowUp: -1, ArrowDown: 1 };
    const pages: Record<string, number> = { PageUp: -1, PageDown: 1 };
    if (e.key in moves) select(addDays(selected, moves[e.key]), true);
    else if (e.key in pages) select(mode === "month" ? addMonths(selected, pages[e.key]) : addDays(selected, 7 * pages[e.key]), true);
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
        <h2 aria-live="polite">
          {title}
          {mode === "week" && <span className="calendar-week-number">W{isoWeek(week[0]).week}</span>}
        </h2>
        <button className="icon-btn" aria-label={mode === "month" ? "Previous month" : "Previous week"} onClick={() => step(-1)}>
          <ChevronLeft size={15} />
        </button>
        <button className="icon-btn" aria-label={mode === "month" ? "Next month" : "Next week"} onClick={() => step(1)}>
          <ChevronRight size={15} />
        </button>
      </div>
      <div className="calendar-bar">
        <div className="calendar-modes" role="radiogroup" aria-label="Calendar view">
          {(["month", "week"] as const).map((m) => (
            <button key={m} role="radio" aria-checked={mode === m} className={mode === m ? "on" : ""} onClick={() => setMode(m)}>
              {m === "month" ? "Month" : "Week"}
            </button>
          ))}
        </div>
        <button className="btn small" data-tip="Go to today" onClick={() => select(today)}>
          Today
        </button>
      </div>
      <button className="btn calendar-today" onClick={() => void openDaily(today)}>
        {hasDaily(today) ? "Open today's note" : "New note for today"}
      </button>
      {mode === "week" ? (
        <WeekList
          days={week}
          listRef={grid}
          selected={selected}
          today={today}
          notesOf={notesOf}
          onKey={onKey}
          onSelect={(d) => select(d)}
          onOpenDaily={(d) => void openDaily(d)}
        />
      ) : (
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
                  aria-label={longDate(d) + (tip ? `, ${tip}` : "")}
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
      )}
      <div className="calendar-day-types" role="group" aria-label={`Notes created on ${longDate(selected)}, by type`}>
        <p>
          {longDate(selected)}
          {notesOf(selected).length > 0 && ` · ${plural(notesOf(selected).length)}`}
        </p>
        <TypeBar counts={countTypes(notesOf(selected))} />
      </div>
      {mode === "month" && (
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
              <NoteEntry key={n.path} note={n} />
            ))
        )}
      </div>
      )}
    </section>
  );
}

// Week mode: one section per day, its head selecting the day (a double click opens its daily
// note), the notes created that day listed newest first.
function WeekList(p: {
  days: Date[];
  listRef: React.RefObject<HTMLDivElement | null>;
  selected: Date;
  today: Date;
  notesOf: (d: Date) => NoteSummary[];
  onKey: (e: React.KeyboardEvent) => void;
  onSelect: (d: Date) => void;
  onOpenDaily: (d: Date) => void;
}) {
  return (
    <div ref={p.listRef} className="calendar-week" role="list" aria-label="Notes created by day" onKeyDown={p.onKey}>
      {p.days.map((d) => {
        const notes = p.notesOf(d);
        const key = dayKey(d);
        const isToday = key === dayKey(p.today);
        const on = key === dayKey(p.selected);
        return (
          <section key={key} role="listitem" className={`calendar-week-day${on ? " selected" : ""}${isToday ? " today" : ""}`}>
            <button
              className="calendar-entry calendar-week-head"
              data-day={key}
              tabIndex={on ? 0 : -1}
              aria-current={on ? "date" : undefined}
              aria-label={longDate(d) + (notes.length ? `, ${plural(notes.length)}` : "")}
              onClick={() => p.onSelect(d)}
              onDoubleClick={() => p.onOpenDaily(d)}
            >
              <span className="calendar-week-date">
                {d.getDate()}
                <span className="dots">
                  {notes.slice(0, 3).map((n) => (
                    <i key={n.path} className="on" />
                  ))}
                </span>
              </span>
              <span className="calendar-week-name">{d.toLocaleDateString(undefined, { weekday: "short" })}</span>
              {isToday && <span className="calendar-today-mark">Today</span>}
              {notes.length > 0 && <span className="count">{plural(notes.length)}</span>}
            </button>
            {notes
              .slice()
              .reverse()
              .map((n) => (
                <NoteEntry key={n.path} note={n} />
              ))}
          </section>
        );
      })}
    </div>
  );
}

function NoteEntry({ note: n }: { note: NoteSummary }) {
  return (
    <button className={`calendar-entry ${n.folder}`} data-tip={n.path} onClick={(e) => openPath(n.path, mac ? e.metaKey : e.ctrlKey)}>
      <FileText size={12} /> {displayTitle(n.title, n.path)}
      {n.created && n.created.length > 10 && dayKeyOf(n.created) && (
        <small>{new Date(n.created).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })}</small>
      )}
    </button>
  );
}
