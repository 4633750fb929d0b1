// The "Due for a recheck" tab: the facts whose review date has passed, each opened in this pane.
import { FileText } from "lucide-react";
import { openTab, useShell } from "../state/shell";
import "./tabViews.css";
import { displayTitle } from "../lib/displayTitle";

export function DueView({ paneId }: { paneId: string }) {
  const due = useShell((s) => s.factsDue);
  return (
    <div className="due-view">
      <h2>Due for a recheck</h2>
      <p className="hint">Facts come up for a recheck every 180 days. Ask an agent to “recheck my due facts”: it checks each one against its source and confirms, corrects or retires it.</p>
      {due.length === 0 ? (
        <p className="due-empty">Nothing is due. Every fact was checked recently.</p>
      ) : (
        <ul className="due-list">
          {due.map((f) => (
            <li key={f.id || f.path}>
              <button className="due-fact facts" onClick={() => openTab({ kind: "note", path: f.path }, paneId)}>
                <FileText size={13} className="row-icon" />
                <span className="due-title">{displayTitle(f.title, f.path)}</span>
                <small>
                  {f.path}
                  {f.review_due ? ` · due since ${f.review_due}` : ""}
                </small>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
