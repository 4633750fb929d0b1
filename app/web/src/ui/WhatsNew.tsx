// The "What's new" dialog.
import { X } from "lucide-react";
import { api } from "../bridge/facade";
import { CHANGELOG_URL } from "../lib/releaseNotes";
import { itemText, type NoteItem } from "../lib/version";
import { closeWhatsNew, useWhatsNew } from "../state/whatsNew";
import { Dialog } from "./layers";

function showDate(date: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!m) return date;
  return new Date(+m[1], +m[2] - 1, +m[3]).toLocaleDateString(undefined, { year: "numeric", month: "short", day: "numeric" });
}

function Item({ item }: { item: NoteItem }) {
  const parts = itemText(item.text).split("`");
  return <li>{parts.map((p, i) => (i % 2 ? <code key={i}>{p}</code> : p))}</li>;
}

export function WhatsNew() {
  const shown = useWhatsNew((s) => s.shown);
  if (!shown) return null;
  return (
    <Dialog label="What's new" className="whats-new" backdrop="settings-backdrop" onClose={closeWhatsNew}>
      <div className="whats-new-head">
        <h2>What's new</h2>
        <button className="icon-btn" aria-label="Close" data-tip="Close" data-tip-keys="Esc" onClick={closeWhatsNew}>
          <X size={16} />
        </button>
      </div>
      <div className="whats-new-body">
        {shown.versions.length === 0 && <p className="hint">No notes for Quillvane {shown.current}.</p>}
        {shown.versions.map((r) => (
          <section key={r.version}>
            <h3>
              {`Quillvane ${r.version}`} <span className="date">{showDate(r.date)}</span>
            </h3>
            {(
              [
                ["Features", r.features],
                ["Fixes", r.fixes],
                ["Performance", r.perf],
              ] as const
            ).map(([title, items]) =>
              items.length ? (
                <div key={title}>
                  <h4>{title}</h4>
                  <ul>{items.map((item, i) => <Item key={i} item={item} />)}</ul>
                </div>
              ) : null,
            )}
          </section>
        ))}
      </div>
      <div className="whats-new-foot">
        <button className="link-btn" onClick={() => void api.openUrl(CHANGELOG_URL)}>Changelog</button>
        <button className="btn primary" onClick={closeWhatsNew}>Got it</button>
      </div>
    </Dialog>
  );
}
