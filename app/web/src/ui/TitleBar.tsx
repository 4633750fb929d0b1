// The window's own title bar: the cortex button and picker, the sidebar toggle, the current
// tab's title and the window controls.
import { TypeBar } from "./TypeBar";
import { ChevronDown, Copy, FolderOpen, Minus, PanelLeft, Square, X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { api, appWindow, insideApp, type CortexCard } from "../bridge/facade";
import { reportError } from "../bridge/notices";
import {
  agentCortex,
  folderName,
  problemsBox,
  relativeTime,
  sameFolder,
  sessionCount,
  sessionsOf,
  shortenPath,
  stateLine,
} from "../lib/agentState";
import { connectClaudeCode, giveAgentsCortex, reloadAgentBrief, reloadAgentStatus, repairAgentConnection, toggleAgentMemory, useAgents } from "../state/agents";
import { mac } from "../state/commands";
import { toggleSidebar, useSide } from "../state/side";
import { openCortex, useShell, useSwitching } from "../state/shell";
import { useUser } from "../state/user";
import { useWorkspace } from "../state/workspace";
import { currentPane, tabTitle } from "../lib/layout";
import { CortexIcon } from "./Icons";
import { SearchModelProgress, UpdateButton } from "./TitleBits";
import { Popover } from "./layers";

const cortexKeys = mac ? "⌘⇧O" : "Ctrl+Shift+O";

export function TitleBar() {
  const cortex = useUser((s) => s.cortex);
  const { status, brief } = useAgents();
  const collapsed = useSide((s) => s.collapsed);
  const open = useShell((s) => s.cortexPopup);
  const layout = useWorkspace((s) => s.layout);
  const pane = currentPane(layout);
  const title = pane && pane.tabs[pane.active] ? tabTitle(pane.tabs[pane.active]) : "";
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    void reloadAgentStatus();
    const onFocus = () => void reloadAgentStatus();
    window.addEventListener("focus", onFocus);
    const poll = setInterval(() => document.visibilityState === "visible" && void reloadAgentBrief(), 5000);
    return () => {
      window.removeEventListener("focus", onFocus);
      clearInterval(poll);
    };
  }, []);

  const agentsOn = agentCortex(brief);
  let line = "Cortex";
  let state = "unknown";
  if (brief) {
    if (status && ["needs_repair", "not_connected", "no_cortex"].includes(status.status)) {
      line = "Claude Code's connection needs you";
      state = "attention";
    } else if (agentsOn) {
      line = `Agents use ${folderName(agentsOn)}, ${sessionsOf(brief.live, agentsOn).length} running`;
      state = "ok";
    } else {
      line = "Agent memory is off";
      state = "off";
    }
  }
  const name = folderName(cortex);
  return (
    <header className="titlebar" data-drag-region onMouseDown={dragFromBar}>
      <div className="titlebar-start" data-drag-region>
        {cortex && (
          <button
            ref={button}
            className={`cortex-btn state-${state}`}
            aria-label={`Cortex: ${name}. ${line}`}
            aria-expanded={open}
            data-tip={open ? undefined : line}
            data-tip-keys={open ? undefined : cortexKeys}
            onClick={() => useShell.setState({ cortexPopup: !open })}
          >
            <CortexIcon />
            <span className="cortex-name">{name}</span>
            {agentsOn && !sameFolder(agentsOn, cortex) && <span className="cortex-agents">agents on {folderName(agentsOn)}</span>}
            <ChevronDown size={14} />
          </button>
        )}
        {open && <CortexPicker anchor={button} onClose={() => useShell.setState({ cortexPopup: false })} />}
        <button
          className="icon-btn"
          aria-label={collapsed ? "Show the sidebar" : "Hide the sidebar"}
          data-tip={collapsed ? "Show the sidebar" : "Hide the sidebar"}
          onClick={toggleSidebar}
        >
          <PanelLeft size={16} />
        </button>
      </div>
      <div className="titlebar-title" data-drag-region>{title}</div>
      <div className="titlebar-end" data-drag-region>
        <SearchModelProgress />
        <UpdateButton />
        {insideApp && !mac && <WindowControls />}
      </div>
    </header>
  );
}

// A press of the main button on the bar itself, not on one of its controls, moves the window; a
// double press maximises or restores it.
function dragFromBar(e: React.MouseEvent) {
  if (!insideApp || e.button !== 0 || !(e.target as Element).hasAttribute("data-drag-region")) return;
  e.preventDefault();
  void (e.detail === 2 ? appWindow.toggleMaximizeFromBar() : appWindow.startDragging()).catch(() => {});
}

function WindowControls() {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    void appWindow.isMaximized().then(setMaximized, () => {});
    const off = appWindow.onMaximized(setMaximized);
    return () => void off.then((f) => f());
  }, []);
  const size = maximized ? "Restore" : "Maximize";
  const act = (op: () => Promise<null>) => () => void op().catch(() => {});
  return (
    <div className="window-controls">
      <button className="icon-btn" aria-label="Minimize" data-tip="Minimize" onClick={act(appWindow.minimize)}><Minus size={14} /></button>
      <button className="icon-btn" aria-label={size} data-tip={size} onClick={act(appWindow.toggleMaximize)}>
        {maximized ? <Copy size={12} style={{ transform: "scaleX(-1)" }} /> : <Square size={12} />}
      </button>
      <button className="icon-btn" aria-label="Close" data-tip="Close" onClick={act(appWindow.close)}><X size={14} /></button>
    </div>
  );
}

function ShortPath({ path }: { path: string }) {
  const ref = useRef<HTMLSpanElement>(null);
  const [text, setText] = useState(path);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const fit = () => {
      const ctx = document.createElement("canvas").getContext("2d");
      const width = el.clientWidth;
      if (!ctx || !width) return setText(path);
      ctx.font = getComputedStyle(el).font;
      setText(shortenPath(path, (t) => ctx.measureText(t).width <= width));
    };
    fit();
    const ro = new ResizeObserver(fit);
    ro.observe(el);
    void document.fonts?.ready.then(fit);
    return () => ro.disconnect();
  }, [path]);
  return <span ref={ref} className="short-path" title={path}>{text}</span>;
}

const fmt = new Intl.NumberFormat();

function CortexPicker({ anchor, onClose }: { anchor: React.RefObject<HTMLButtonElement | null>; onClose: () => void }) {
  const [cards, setCards] = useState<CortexCard[] | null>(null);
  const [opening, setOpening] = useState<string | null>(null);
  const switching = useSwitching((s) => s.switching);
  const { status, brief, busy } = useAgents();
  const list = useRef<HTMLDivElement>(null);
  const close = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    api.cortexCards().then(setCards, (e) => {
      reportError("Couldn't list your cortexes.", e);
      setCards([]);
    });
    void reloadAgentStatus();
    const poll = setInterval(() => void reloadAgentBrief(), 4000);
    return () => clearInterval(poll);
  }, []);

  const hero = cards?.find((c) => c.open);
  const others = cards?.filter((c) => !c.open) ?? [];
  const agentsOn = agentCortex(brief);
  const line = stateLine(status, brief);
  const box = problemsBox(status);
  const isAgentCortex = (p: string) => !!agentsOn && sameFolder(agentsOn, p);
  const running = (p: string) => (brief ? sessionsOf(brief.live, p).length : 0);

  const openCard = async (card: CortexCard) => {
    if (card.open) return onClose();
    if (opening || switching) return;
    setOpening(card.path);
    try {
      await openCortex(card.path, card.name);
    } catch (e) {
      reportError(`Couldn't open ${card.name}.`, e);
      setOpening(null);
    }
  };
  const openFolder = async () => {
    try {
      const folder = await api.pickFolder();
      if (folder === null) return;
      await openCortex(folder, folderName(folder));
    } catch (e) {
      reportError("Couldn't open that folder.", e);
    }
  };
  const forget = async (card: CortexCard) => {
    try {
      await api.forgetCortex(card.path);
      setCards((cs) => cs?.filter((c) => c !== card) ?? null);
    } catch (e) {
      reportError(`Couldn't forget ${card.name}.`, e);
    }
  };
  const onKey = (e: React.KeyboardEvent) => {
    const rows = [...(list.current?.querySelectorAll<HTMLElement>(".cortex-row") ?? [])];
    if (!rows.length || !["ArrowDown", "ArrowUp", "Home", "End"].includes(e.key)) return;
    const i = rows.indexOf(document.activeElement as HTMLElement);
    const next = e.key === "Home" ? 0 : e.key === "End" ? rows.length - 1 : e.key === "ArrowDown" ? (i < 0 ? 0 : Math.min(rows.length - 1, i + 1)) : Math.max(0, i - 1);
    rows[next].focus();
    e.preventDefault();
  };

  return (
    <Popover anchor={anchor} placement="bottom-start" offset={4} shift={6} pad={6} label="Cortexes and agents" className="cortex-picker" onClose={onClose} ignore={[anchor]} initialFocus={close} onKeyDown={onKey} modal>
      <button ref={close} className="icon-btn picker-close" aria-label="Close" data-tip="Close" data-tip-keys="Esc" onClick={onClose}>
        <X size={14} />
      </button>
      {cards === null ? (
        <div className="cortex-hero skeleton" aria-busy="true" />
      ) : hero ? (
        <div className="cortex-hero">
          <div className="hero-kicker">Open now</div>
          <h2>{hero.name}</h2>
          <div className="hero-path">
            <ShortPath path={hero.path} />
            <button className="icon-btn" aria-label="Show folder in file explorer" data-tip="Show in file explorer" onClick={() => api.revealCortex().catch((e) => reportError("Couldn't show the folder.", e))}>
              <FolderOpen size={14} />
            </button>
          </div>
          <TypeBar counts={hero.summary} />
          <div className="hero-counts">
            {fmt.format(hero.summary.notes)} notes · {fmt.format(hero.summary.memories)} memories · {fmt.format(hero.summary.decisions)} decisions · {fmt.format(hero.summary.facts)} facts
          </div>
          <div className="hero-counts dim">
            {fmt.format(hero.summary.links)} links · <span className={hero.summary.facts_due ? "due" : ""}>{fmt.format(hero.summary.facts_due)} facts due</span> ·{" "}
            {hero.summary.updated ? `Changed ${relativeTime(hero.summary.updated, Date.now())}` : "Never changed"}
          </div>
          {isAgentCortex(hero.path) ? (
            <span className="agents-mark" data-tip="New agent sessions get this cortex">Agents · {running(hero.path)} running</span>
          ) : (
            <button className="btn small" disabled={busy} onClick={() => giveAgentsCortex(hero.path, hero.name)}>Use for agents</button>
          )}
          {hero.problem && <p className="error">{hero.problem}</p>}
          {!isAgentCortex(hero.path) && running(hero.path) > 0 && <p className="hint">{sessionCount(running(hero.path), "still here until restarted")}</p>}
        </div>
      ) : (
        <h2>Cortex</h2>
      )}
      <div className="agents-panel">
        <div className={`agents-line state-${line.state}`}>
          <span className="dot" />
          <span className="agents-title">{line.state === "off" ? "Agent memory" : "Claude Code"}</span>
          <span className="agents-status">{line.status}</span>
          <button
            role="switch"
            aria-checked={!!brief?.enabled}
            aria-label="Agent memory"
            className="switch"
            disabled={busy || !brief}
            data-tip={brief?.enabled ? "Turn agent memory off" : "Turn agent memory on"}
            onClick={() => toggleAgentMemory(hero?.path ?? "")}
          />
        </div>
        {line.detail && <div className="agents-detail">{line.detail}</div>}
        {box && (
          <div className="problems">
            {status!.problems.length > 0 && (
              <details>
                <summary>Details</summary>
                {status!.problems.map((p, i) => <div key={i}>{p.message}</div>)}
              </details>
            )}
            {box.action && (
              <button className="btn small primary" disabled={busy} onClick={box.action === "Connect" ? connectClaudeCode : repairAgentConnection}>
                {busy ? (box.action === "Connect" ? "Connecting…" : "Repairing…") : box.action}
              </button>
            )}
          </div>
        )}
      </div>
      <div className="switch-to" ref={list}>
        <h3>Switch to</h3>
        {cards !== null && others.length === 0 && <p className="hint">Cortexes you open show up here.</p>}
        {others.map((card) => (
          <div key={card.path} className="cortex-row-wrap">
            <button className="cortex-row" aria-label={`Open ${card.name}`} disabled={!card.exists} onClick={() => openCard(card)}>
              <CortexIcon />
              <span className="row-name">{card.name}</span>
              {isAgentCortex(card.path) && <span className="agents-mark small">{running(card.path)}</span>}
              <ShortPath path={card.path} />
              {card.exists ? <TypeBar counts={card.summary} /> : <span className="hint">This folder isn't there any more.</span>}
              <span className="row-aside">{opening === card.path ? "Opening…" : `${fmt.format(card.summary.notes + card.summary.memories + card.summary.decisions + card.summary.facts)} notes`}</span>
            </button>
            {!card.exists && <button className="btn small" onClick={() => forget(card)}>Forget</button>}
            {card.exists && !isAgentCortex(card.path) && (
              <button className="btn small" disabled={busy} data-tip="New agent sessions get this cortex" onClick={() => giveAgentsCortex(card.path, card.name)}>Use for agents</button>
            )}
          </div>
        ))}
      </div>
      <div className="picker-foot">
        <button className="btn" disabled={!!switching} onClick={openFolder}>Open a folder…</button>
        <span className="key-hint"><kbd>↑</kbd><kbd>↓</kbd> move <kbd>Enter</kbd> open</span>
      </div>
    </Popover>
  );
}
