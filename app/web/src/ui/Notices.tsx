import { X } from "lucide-react";
import { dismissNotice, useNotices } from "../bridge/notices";

export function Notices() {
  const notices = useNotices((s) => s.notices);
  return (
    <div className="notices" role="status" aria-live="polite">
      {notices.map((n) => (
        <div key={n.id} className={`notice${n.error ? " error" : ""}`}>
          <span className="notice-message">{n.message}</span>
          {n.action && (
            <button className="link-btn" onClick={() => (dismissNotice(n.id), n.action!.run())}>{n.action.label}</button>
          )}
          <button className="icon-btn" aria-label="Dismiss" onClick={() => dismissNotice(n.id)}>
            <X size={14} />
          </button>
        </div>
      ))}
    </div>
  );
}
