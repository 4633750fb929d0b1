// The settings overlay: the tabs down its left side, the search over every setting, the error
// banner, and the chosen tab's rows (or every tab's matching rows while searching).
import { Bot, Keyboard, NotebookPen, Palette, Search, Settings as Gear, Sparkles, SquareTerminal, X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { answerWaitingQuestion } from "../../ask/chat";
import { highlightParts, nothingMatches, resultCount, rowMatches, searchTerms } from "../../lib/settingsSearch";
import { mac } from "../../state/commands";
import { closeSettings, isTab, loadSettings, useSettings, useSettingsTab, type TabId } from "../../state/settings";
import { useThemeInUse } from "../../state/appearance";
import { Dialog } from "../layers";
import { useAgentsTab, useAiTab } from "./aiTabs";
import { Details, plainText, Switch, type RowDef, type SectionDef, type TabView } from "./controls";
import { useAppearanceTab, useGeneralTab, useKeysTab, useNotesTab, useTerminalTab } from "./tabs";
import "./settings.css";

const TABS: { id: TabId; label: string; icon: ReactNode }[] = [
  { id: "general", label: "General", icon: <Gear size={15} /> },
  { id: "appearance", label: "Appearance", icon: <Palette size={15} /> },
  { id: "notes", label: "Notes", icon: <NotebookPen size={15} /> },
  { id: "ai", label: "AI chat", icon: <Sparkles size={15} /> },
  { id: "agents", label: "Agents", icon: <Bot size={15} /> },
  { id: "terminal", label: "Terminal", icon: <SquareTerminal size={15} /> },
  { id: "keys", label: "Keyboard shortcuts", icon: <Keyboard size={15} /> },
];

function Title({ title, terms }: { title: string; terms: string[] }) {
  if (!terms.length) return <>{title}</>;
  return (
    <>
      {highlightParts(title, terms).map((p, i) => (p.hit ? <mark key={i}>{p.text}</mark> : <span key={i}>{p.text}</span>))}
    </>
  );
}

function Row({ row, terms }: { row: RowDef; terms: string[] }) {
  const text = (
    <div className="row-text">
      <div className="row-title">
        <Title title={row.title} terms={terms} />
      </div>
      {row.desc && <div className="row-desc">{row.desc}</div>}
    </div>
  );
  if (row.toggle) {
    const t = row.toggle;
    return (
      <div className="settings-row-wrap">
        <label className={`settings-row switch-row${t.disabled ? " disabled" : ""}`}>
          {text}
          <Switch label={row.title} checked={t.checked} disabled={t.disabled} onChange={t.onChange} />
        </label>
        {row.extra}
      </div>
    );
  }
  return (
    <div className="settings-row-wrap" data-row={row.id}>
      <div className={`settings-row${row.wide ? " wide" : ""}`}>
        {text}
        {row.control && <div className="row-control">{row.control}</div>}
      </div>
      {row.extra}
    </div>
  );
}

function Section({ section, terms }: { section: SectionDef; terms: string[] }) {
  return (
    <section className="settings-section" data-anchor={section.anchor}>
      {section.title && <h3>{section.title}</h3>}
      {section.rows.map((r) => (
        <Row key={r.id} row={r} terms={terms} />
      ))}
    </section>
  );
}

// Rows that match the terms (without terms, the rows not kept for searching), sections without
// rows dropped.
function filtered(label: string, view: TabView, terms: string[]): SectionDef[] {
  return view.sections
    .map((s) => ({
      ...s,
      rows: s.rows.filter((r) =>
        !terms.length ? !r.searching : r.searchText !== undefined ? rowMatches(terms, [r.searchText]) : rowMatches(terms, [label, s.title, r.title, plainText(r.desc), r.keywords]),
      ),
    }))
    .filter((s) => s.rows.length > 0);
}

export function Settings({ tab: asked, anchor }: { tab?: string; anchor?: string }) {
  const stored = useSettingsTab((s) => s.tab);
  const tab: TabId = stored;
  const { view, banner } = useSettings();
  const [query, setQuery] = useState("");
  const search = useRef<HTMLInputElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const tabList = useRef<HTMLDivElement>(null);
  const anchorLeft = useRef(anchor);
  const reduceMotion = useThemeInUse((s) => s.reduceMotion);
  const terms = searchTerms(query);

  useEffect(() => {
    if (isTab(asked)) useSettingsTab.setState({ tab: asked });
    void loadSettings();
  }, [asked]);
  // On closing: the loaded settings go, and a question that waited for a model is answered when
  // one now writes answers.
  useEffect(
    () => () => {
      const last = useSettings.getState().view;
      useSettings.setState({ view: null, banner: null });
      if (last?.answers_on) answerWaitingQuestion();
    },
    [],
  );

  const views: Record<TabId, TabView> = {
    general: useGeneralTab(view),
    appearance: useAppearanceTab(),
    notes: useNotesTab(),
    ai: useAiTab(view, terms.length > 0),
    agents: useAgentsTab(view, tab === "agents" && !terms.length),
    terminal: useTerminalTab(view),
    keys: useKeysTab(),
  };
  const shown = TABS.map((t) => ({ ...t, sections: view ? filtered(t.label, views[t.id], terms) : [] }));
  const counts = Object.fromEntries(shown.map((t) => [t.id, t.sections.reduce((n, s) => n + s.rows.length, 0)])) as Record<TabId, number>;
  const total = Object.values(counts).reduce((a, b) => a + b, 0);

  // Ctrl+F (Cmd+F) anywhere in the overlay selects the search text, before anything else sees it.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key.toLowerCase() === "f" && (mac ? e.metaKey : e.ctrlKey) && !e.shiftKey && !e.altKey) {
        e.preventDefault();
        e.stopImmediatePropagation();
        search.current?.focus();
        search.current?.select();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  // The anchor, once the settings are loaded and no search runs: scrolled to the top and flashed.
  useLayoutEffect(() => {
    if (!view || terms.length || !anchorLeft.current) return;
    const el = body.current?.querySelector<HTMLElement>(`[data-anchor="${anchorLeft.current}"]`);
    if (!el) return;
    anchorLeft.current = undefined;
    el.scrollIntoView({ block: "start", behavior: reduceMotion ? "auto" : "smooth" });
    el.classList.add("settings-flash");
    setTimeout(() => el.classList.remove("settings-flash"), 1600);
  });

  const choose = (id: TabId) => {
    useSettingsTab.setState({ tab: id });
    if (body.current) body.current.scrollTop = 0;
  };
  const clear = () => {
    setQuery("");
    search.current?.focus();
  };
  const onTabKey = (e: React.KeyboardEvent, i: number) => {
    if (terms.length || (e.key !== "ArrowDown" && e.key !== "ArrowUp")) return;
    e.preventDefault();
    const next = TABS[(i + (e.key === "ArrowDown" ? 1 : -1) + TABS.length) % TABS.length];
    choose(next.id);
    tabList.current?.querySelector<HTMLElement>(`[data-tab="${next.id}"]`)?.focus();
  };
  const current = shown.find((t) => t.id === tab)!;
  const one = views[tab];

  return (
    <Dialog label="Settings" className="settings" backdrop="settings-backdrop settings-overlay-backdrop" initialFocus={search} onClose={closeSettings} onEscape={() => (query ? clear() : closeSettings())}>
      <nav className="settings-tabs" aria-label="Settings tabs">
        <h2>Settings</h2>
        <div ref={tabList} role={terms.length ? undefined : "tablist"} aria-orientation="vertical" className="settings-tab-list">
          {TABS.map((t, i) => (
            <button
              key={t.id}
              data-tab={t.id}
              role={terms.length ? undefined : "tab"}
              aria-selected={terms.length ? undefined : t.id === tab}
              tabIndex={terms.length || t.id === tab ? 0 : -1}
              className={`settings-tab${t.id === tab && !terms.length ? " on" : ""}${t.id === "keys" ? " apart" : ""}`}
              disabled={terms.length > 0 && counts[t.id] === 0}
              onKeyDown={(e) => onTabKey(e, i)}
              onClick={() => (terms.length ? body.current?.querySelector(`[data-results="${t.id}"]`)?.scrollIntoView({ block: "start" }) : choose(t.id))}
            >
              {t.icon}
              <span>{t.label}</span>
              {terms.length > 0 && <span className="tab-count">{counts[t.id]}</span>}
            </button>
          ))}
        </div>
      </nav>
      <div className="settings-main">
        <div className="settings-head">
          <div className="settings-search">
            <Search size={14} />
            <input ref={search} aria-label="Search settings" placeholder="Search settings" spellCheck={false} value={query} onChange={(e) => setQuery(e.target.value)} />
            {terms.length > 0 && (
              <>
                <span className="result-count">{resultCount(total)}</span>
                <button className="icon-btn" aria-label="Clear search" data-tip="Clear search" data-tip-keys="Esc" onClick={clear}>
                  <X size={13} />
                </button>
              </>
            )}
          </div>
          <button className="icon-btn" aria-label="Close" data-tip="Close" data-tip-keys="Esc" onClick={closeSettings}>
            <X size={16} />
          </button>
        </div>
        {banner && (
          <div role="alert" className="settings-banner">
            <p>{banner.message}</p>
            <Details text={banner.details} />
          </div>
        )}
        <div ref={body} className="settings-body" role={terms.length ? undefined : "tabpanel"} aria-label={terms.length ? undefined : current.label}>
          {view &&
            (terms.length ? (
              total === 0 ? (
                <p className="settings-empty">{nothingMatches(query)}</p>
              ) : (
                shown
                  .filter((t) => t.sections.length)
                  .map((t) => (
                    <div key={t.id} className="settings-results" data-results={t.id}>
                      <h2>{t.label}</h2>
                      {t.sections.map((s, i) => (
                        <Section key={i} section={s} terms={terms} />
                      ))}
                    </div>
                  ))
              )
            ) : (
              <>
                <h2>{current.label}</h2>
                {one.hint && <p className="settings-hint">{one.hint}</p>}
                {current.sections.map((s, i) => (
                  <Section key={i} section={s} terms={terms} />
                ))}
                {one.footnote && <p className="settings-footnote">{one.footnote}</p>}
              </>
            ))}
        </div>
      </div>
    </Dialog>
  );
}
