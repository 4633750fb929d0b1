// The quick note window: a new note, a note from a template or a line of today's daily note, or a
// recently changed note opened for editing; with dictation in its footer. Its behaviour is
// QuickNote's; this is the view and its keys.
import { PanelLeft, Plus, X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { dailyPath } from "../lib/daily";
import { displayTitle } from "../lib/displayTitle";
import { dragFromHandle, subscribe, tray } from "./bridge";
import { DictationPanel, type Dictation } from "./DictationPanel";
import { QuickNote } from "./quickNote";
import { quickEditor, replaceText } from "./quickEditor";
import { modeLabel, recentShown, relativeAge, suggestTitle, withoutMd } from "./quickText";
import { mac } from "./tokens";
import "./quick.css";

const blank = (t: string) => t.trim() === "";

export function QuickPage() {
  const [q] = useState(() => new QuickNote(tray));
  const s = q.store();
  const host = useRef<HTMLDivElement>(null);
  const titleField = useRef<HTMLInputElement>(null);
  const dictation = useRef<Dictation | null>(null);
  const daily = q.mode().kind === "daily";

  useEffect(() => {
    const view = quickEditor(
      host.current!,
      {
        save: () => void q.saveOrAdd(),
        switchMode: () => void q.switchMode(),
        close: () => {
          if (dictation.current?.active()) return false;
          close();
          return true;
        },
        toggleRecent: () => q.toggleRecent(),
        newNote: () => void q.newNote(),
        focusTitle: () => titleField.current?.focus(),
      },
      (text) => q.changed(text),
    );
    q.editor = { text: () => view.state.doc.toString(), replace: (t) => replaceText(view, t), focus: () => view.focus() };
    dictation.current?.attach(view);
    void q.loadContext().then(() => dictation.current?.takeRequest());
    const stops = [subscribe("quick-open", () => void q.loadContext()), subscribe("quick-dictate", () => dictation.current?.takeRequest())];
    return () => {
      stops.forEach((stop) => stop());
      dictation.current?.attach(null);
      q.editor = null;
      view.destroy();
    };
  }, [q]);

  // The microphone never stays open behind a hidden window: closing stops a dictation.
  const close = () => {
    dictation.current?.stop();
    void q.close();
  };

  const onTitleKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Tab" && e.shiftKey) {
      e.preventDefault();
      void q.switchMode();
    } else if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      void q.saveOrAdd();
    } else if (e.key === "Enter" || e.key === "ArrowDown" || e.key === "Tab") {
      e.preventDefault();
      q.editor?.focus();
    } else if (e.key === "Escape") {
      e.preventDefault();
      close();
    }
  };

  const enabled = daily ? !blank(s.text) : !blank(s.text) || !blank(s.title) || s.saved !== null;
  const recent = recentShown(s.recent, s.search);
  const now = Date.now();

  return (
    <div className="quick">
      <header className="quick-head" data-drag-region onMouseDown={dragFromHandle}>
        <button
          type="button"
          className={`quick-icon${s.recentShown ? " on" : ""}`}
          aria-label="Recent notes"
          title={`Recent notes (${mac ? "⌘E" : "Ctrl+E"})`}
          onClick={() => q.toggleRecent()}
        >
          <PanelLeft size={15} />
        </button>
        <button type="button" className="quick-mode" disabled={s.editing !== null} title="Switch with Shift+Tab" onClick={() => void q.switchMode()}>
          {s.editing !== null ? (
            "Editing"
          ) : (
            <>
              {modeLabel(q.mode())}
              <span className="quick-mode-keys">⇧Tab</span>
            </>
          )}
        </button>
        <div className="quick-drag" data-drag-region />
        <button type="button" className="quick-icon" aria-label="New note" onClick={() => void q.newNote()}>
          <Plus size={15} />
        </button>
        <button type="button" className="quick-icon" aria-label="Close" onClick={close}>
          <X size={15} />
        </button>
      </header>
      <div className="quick-main">
        {s.recentShown && (
          <aside className="quick-side">
            <input className="quick-search" placeholder="Search notes" value={s.search} onChange={(e) => q.setSearch(e.target.value)} />
            <div className="quick-recent">
              {recent.length === 0 && <div className="quick-recent-empty">No notes</div>}
              {recent.map((item) => {
                const cut = item.path.lastIndexOf("/");
                const age = relativeAge(item.modified, now);
                return (
                  <button type="button" key={item.path} className={`quick-recent-item${item.path === s.editing ? " on" : ""}`} onClick={() => void q.openNote(item)}>
                    <span className="quick-recent-title">{displayTitle(item.title, item.path)}</span>
                    <span className="quick-recent-meta">{cut < 0 ? age : `${item.path.slice(0, cut)} · ${age}`}</span>
                  </button>
                );
              })}
            </div>
          </aside>
        )}
        <section className="quick-note">
          {daily ? (
            <div className="quick-daily">Adds a line to {s.prefs ? withoutMd(dailyPath(new Date(), s.prefs)) : ""}</div>
          ) : (
            <input
              ref={titleField}
              className="quick-title"
              aria-label="Title"
              placeholder={suggestTitle(s.text) || "Untitled"}
              value={s.title}
              onChange={(e) => q.titleChanged(e.target.value)}
              onKeyDown={onTitleKey}
            />
          )}
          <div className="quick-editor editor-host" ref={host} />
        </section>
      </div>
      <footer className="quick-foot">
        <DictationPanel ref={dictation} note={q} status={s.status} />
        <button type="button" className="quick-save" disabled={!enabled} onClick={() => void q.saveOrAdd()}>
          {daily ? "Add" : "Save"}
          <span className="quick-save-keys">
            <kbd>{mac ? "⌘" : "Ctrl"}</kbd>
            <kbd>↵</kbd>
          </span>
        </button>
      </footer>
    </div>
  );
}
