// The trash tab: deleted notes with their former folder and age, restored or deleted for good,
// and the two-click "Empty trash".
import { useEffect, useRef, useState } from "react";
import { api, type TrashItem } from "../bridge/facade";
import { reportError, showNotice } from "../bridge/notices";
import { relativeTime } from "../lib/agentState";
import { lastName, parentDir } from "../lib/explorer";
import { openTab, refresh, useShell } from "../state/shell";

const folderOf = (path: string) => parentDir(path) || "the cortex";
const notes = (n: number) => `${n} ${n === 1 ? "note" : "notes"}`;

export function TrashView({ paneId }: { paneId: string }) {
  const revision = useShell((s) => s.revision);
  const [items, setItems] = useState<TrashItem[] | null>(null);
  const [armed, setArmed] = useState(false);
  const disarm = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const load = () =>
    api.trashList().then(setItems, (e) => {
      reportError("Couldn't read the trash:", e);
    });
  useEffect(() => {
    void load();
  }, [revision]);
  useEffect(() => () => clearTimeout(disarm.current), []);

  const restore = async (item: TrashItem) => {
    const name = lastName(item.original);
    try {
      const path = await api.trashRestore(item.path);
      showNotice(`Restored ${lastName(path)} to ${folderOf(path)}.`, { action: { label: "Open", run: () => openTab({ kind: "note", path }, paneId) } });
      await refresh();
    } catch (e) {
      reportError(`Couldn't restore ${name}:`, e);
    }
    await load();
  };

  const remove = async (item: TrashItem) => {
    const name = lastName(item.original);
    try {
      await api.trashDelete(item.path);
      showNotice(`Deleted ${name} for good.`);
    } catch (e) {
      reportError(`Couldn't delete ${name}:`, e);
    }
    await load();
  };

  const empty = async () => {
    if (!armed) {
      setArmed(true);
      disarm.current = setTimeout(() => setArmed(false), 4000);
      return;
    }
    clearTimeout(disarm.current);
    setArmed(false);
    try {
      const n = await api.trashEmpty();
      showNotice(`Deleted ${notes(n)} for good.`);
    } catch (e) {
      reportError("Couldn't empty the trash:", e);
    }
    await load();
  };

  const now = Date.now();
  return (
    <div className="trash-view">
      <div className="trash-head">
        <h2>{items === null ? "Loading…" : items.length === 0 ? "The trash is empty." : `${items.length} deleted ${items.length === 1 ? "note" : "notes"}`}</h2>
        {items && items.length > 0 && (
          <button className={`btn${armed ? " danger" : ""}`} onClick={() => void empty()}>
            {armed ? "Click again to delete them for good" : "Empty trash"}
          </button>
        )}
      </div>
      <ul className="trash-list">
        {(items ?? []).map((item) => {
          const name = lastName(item.original);
          return (
            <li key={item.path} className="trash-item">
              <div className="trash-name">
                <span>{name}</span>
                <small>
                  {folderOf(item.original)} · deleted {relativeTime(new Date(item.deleted * 1000).toISOString(), now)}
                </small>
              </div>
              <button className="btn small" aria-label={`Restore ${name}`} onClick={() => void restore(item)}>
                Restore
              </button>
              <button className="btn small danger" aria-label={`Delete ${name} for good`} onClick={() => void remove(item)}>
                Delete for good
              </button>
            </li>
          );
        })}
      </ul>
      <p className="hint small">Deleted notes stay in the cortex's .trash folder until you delete them here, so Obsidian and your file manager see them too.</p>
    </div>
  );
}
