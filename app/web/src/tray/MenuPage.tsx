// The tray's popup menu: the cortex the desktop application has open, the MCP server and the
// connected agents, and four actions. It keeps its window as tall as its panel, follows the
// tray's status, and the arrow keys move among the actions.
import { ExternalLink, NotebookPen, PanelBottom, Power, type LucideIcon } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { CortexEmblem } from "../ui/Icons";
import { subscribe, tray, type TrayAction, type TrayView } from "./bridge";
import { arrowStep, menuModel, physical } from "./menuModel";
import { mac } from "./tokens";
import "./menu.css";

const calls = {
  state: () => tray.status(),
  act: (action: TrayAction) => tray.act(action),
  fit: (panel: HTMLElement) => {
    const box = panel.getBoundingClientRect();
    return tray.menuFit(physical(box.width, devicePixelRatio), physical(box.height, devicePixelRatio));
  },
  hide: () => tray.menuHide(),
};

const ignore = () => {};

function Item({ icon: Icon, label, onClick, children, ...rest }: { icon: LucideIcon; label: string; onClick(): void; children?: ReactNode; role?: string; "aria-checked"?: boolean; className?: string }) {
  return (
    <button type="button" role="menuitem" {...rest} className={`tray-menu-item ${rest.className ?? ""}`.trim()} onClick={onClick}>
      <Icon size={15} strokeWidth={1.75} />
      <span className="tray-menu-label">{label}</span>
      {children}
    </button>
  );
}

export function MenuPage() {
  const [view, setView] = useState<TrayView | null>(null);
  const panel = useRef<HTMLDivElement>(null);
  const model = menuModel(view, mac);

  useEffect(() => {
    const take = () => calls.state().then(setView, ignore);
    const fit = () =>
      requestAnimationFrame(() => {
        if (panel.current) calls.fit(panel.current).catch(ignore);
      });
    // Each showing starts at the first item, once: a late "menu-open" (it comes through the
    // program's queue, after the window may already have the keyboard) must not take the focus
    // back from an item the person has moved to meanwhile.
    const first = () => {
      if (!panel.current?.contains(document.activeElement)) panel.current?.querySelector<HTMLElement>(".tray-menu-item")?.focus();
    };
    const opened = () => {
      first();
      void take().then(fit);
    };
    // The window manager can hand the keyboard over after the page asked for it, when the
    // page's ask took no effect: the first item takes it then. The menu loses the keyboard when
    // it hides, and lets go of its item then, so that the next showing starts at the first.
    const away = () => {
      if (panel.current?.contains(document.activeElement)) (document.activeElement as HTMLElement).blur();
    };
    addEventListener("focus", first);
    addEventListener("blur", away);
    // A window shown before its page had loaded sent its "menu-open" to no one.
    if (document.visibilityState === "visible") opened();
    else void take();
    const stops = [subscribe("menu-open", opened), subscribe("tray-status", (status) => setView((v) => (v ? { ...v, status } : v)))];
    const observer = new ResizeObserver(fit);
    if (panel.current) observer.observe(panel.current);
    return () => {
      stops.forEach((stop) => stop());
      removeEventListener("focus", first);
      removeEventListener("blur", away);
      observer.disconnect();
    };
  }, []);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      calls.hide().catch(ignore);
      return;
    }
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const items = [...(panel.current?.querySelectorAll<HTMLElement>(".tray-menu-item") ?? [])];
    const next = arrowStep(items.indexOf(document.activeElement as HTMLElement), items.length, e.key);
    items[next]?.focus();
  };

  const act = (action: TrayAction) => () => void calls.act(action).catch(ignore);
  const overlay = () =>
    calls.act("overlay").then(setView, ignore);

  return (
    <div className="tray-menu" role="menu" ref={panel} onKeyDown={onKeyDown}>
      <div className="tray-menu-cortex" title={view?.status?.path}>
        <CortexEmblem size={22} />
        <div className="tray-menu-cortex-text">
          <div className="tray-menu-name">{model.name}</div>
          <div className="tray-menu-path">
            <bdi>{model.path}</bdi>
          </div>
        </div>
      </div>
      {model.rows && (
        <dl className="tray-menu-rows">
          <div className="tray-menu-row" title={model.rows.server.tip}>
            <dt>
              <span className={`tray-menu-dot${model.rows.server.live ? " live" : ""}`} />
              MCP server
            </dt>
            <dd className={model.rows.server.mono ? "mono" : "faint"}>{model.rows.server.value}</dd>
          </div>
          <div className="tray-menu-row">
            <dt>Connected</dt>
            <dd className={model.rows.connected.faint ? "faint" : undefined}>{model.rows.connected.value}</dd>
          </div>
          {model.rows.note && <div className="tray-menu-note">{model.rows.note}</div>}
        </dl>
      )}
      <div className="tray-menu-sep" />
      <Item icon={NotebookPen} label="Quick note" onClick={act("quick")}>
        {model.keys && <kbd className="tray-menu-keys">{model.keys}</kbd>}
      </Item>
      <Item icon={ExternalLink} label="Open Quillvane" onClick={act("open")} />
      <div className="tray-menu-sep" />
      <Item icon={PanelBottom} label="Show overlay" role="menuitemcheckbox" aria-checked={model.overlay} onClick={overlay}>
        <span className={`tray-menu-switch${model.overlay ? " on" : ""}`} />
      </Item>
      <div className="tray-menu-sep" />
      <Item icon={Power} label="Quit Quillvane" className="quiet" onClick={act("quit")} />
    </div>
  );
}
