// The narrow column at the window's left edge, and the user menu.
import { CalendarDays, Files, LayoutDashboard, MessageSquareText, Settings, Sparkles, User } from "lucide-react";
import { useRef, useState } from "react";
import { errorDetail } from "../bridge/notices";
import { keyLabelOf, useRegistry } from "../state/commands";
import { SIDE_VIEWS, toggleSideView, useSide, type SideView } from "../state/side";
import { initial, requestDashboard, saveUserName, useUser } from "../state/user";
import { Popover } from "./layers";
import { useChat } from "../ask/chat";

const ICONS: Record<SideView, React.ReactNode> = {
  explorer: <Files size={18} />,
  calendar: <CalendarDays size={18} />,
  ai: <Sparkles size={18} />,
};

export function ActivityBar({ openSettings, openFeedback }: { openSettings: () => void; openFeedback: () => void }) {
  const { view, collapsed } = useSide();
  useRegistry((s) => s.commands);
  const name = useUser((s) => s.name);
  const [menu, setMenu] = useState(false);
  const you = useRef<HTMLButtonElement>(null);
  const answering = useChat((s) => s.turns.some((t) => t.state === "working"));
  const dashKeys = keyLabelOf("view.dashboard");
  const settingsKeys = keyLabelOf("app.settings");
  return (
    <nav className="activity-bar" aria-label="Activity bar">
      {SIDE_VIEWS.map((v) => {
        const on = view === v.id && !collapsed;
        return (
          <button key={v.id} className={`activity-btn${on ? " on" : ""}`} aria-pressed={on} aria-label={v.label} data-tip={on ? `Hide ${v.label}` : v.label} onClick={() => toggleSideView(v.id)}>
            {ICONS[v.id]}
            {v.id === "ai" && answering && !on && <span className="activity-dot" aria-hidden="true" />}
          </button>
        );
      })}
      <button className="activity-btn" aria-label="Dashboard" data-tip="Dashboard" data-tip-keys={dashKeys} onClick={requestDashboard}>
        <LayoutDashboard size={18} />
      </button>
      <div className="activity-foot">
        <button ref={you} className="activity-btn avatar" aria-label="You" aria-expanded={menu} data-tip={menu ? undefined : name || "You"} onClick={() => setMenu((m) => !m)}>
          {initial(name) ? <span className="avatar-initial">{initial(name)}</span> : <User size={18} />}
        </button>
        <button className="activity-btn" aria-label="Send feedback" data-tip="Send feedback" onClick={openFeedback}>
          <MessageSquareText size={18} />
        </button>
        <button className="activity-btn" aria-label="Settings" data-tip="Settings" data-tip-keys={settingsKeys} onClick={openSettings}>
          <Settings size={18} />
        </button>
      </div>
      {menu && <UserMenu anchor={you} onClose={() => setMenu(false)} openSettings={openSettings} />}
    </nav>
  );
}

function UserMenu({ anchor, onClose, openSettings }: { anchor: React.RefObject<HTMLButtonElement | null>; onClose: () => void; openSettings: () => void }) {
  const stored = useUser((s) => s.name) ?? "";
  const [text, setText] = useState(stored);
  const [error, setError] = useState("");
  const commit = async () => {
    const t = text.trim();
    if (!t) return setText(stored);
    if (t === stored) return;
    try {
      await saveUserName(t);
      setError("");
    } catch (e) {
      setError(errorDetail(e));
    }
  };
  const row = (label: string, run: () => void, keys?: string) => (
    <button className="menu-row" onClick={() => (onClose(), run())}>
      <span>{label}</span>
      {keys && <kbd>{keys}</kbd>}
    </button>
  );
  return (
    <Popover anchor={anchor} placement="right-end" offset={10} label="You" className="user-menu" onClose={onClose} ignore={[anchor]}>
      <div className="user-head">
        <span className="avatar-large">{initial(text.trim() ? text : stored)}</span>
        <input className="field" aria-label="Your name" spellCheck={false} value={text} onChange={(e) => setText(e.target.value)} onBlur={commit} onKeyDown={(e) => e.key === "Enter" && (e.currentTarget as HTMLInputElement).blur()} />
      </div>
      {error && <p className="error">{error}</p>}
      {row("Dashboard", requestDashboard)}
      {row("Settings", openSettings, keyLabelOf("app.settings"))}
    </Popover>
  );
}
