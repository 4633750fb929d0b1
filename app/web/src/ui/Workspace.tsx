// The workspace: panes of tabs laid out by the layout tree, with tab strips, tab menus, drag and
// drop, resize gutters, the narrow-window tuck of the graph pane and the full-workspace graph.
import {
  ChevronDown,
  Columns2,
  Expand,
  Image,
  Info,
  LayoutDashboard,
  Minimize2,
  Network,
  Rows2,
  Sparkles,
  SquareTerminal,
  X,
} from "lucide-react";
import { lazy, Suspense, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { api } from "../bridge/facade";
import { isImage } from "../bridge/assets";
import * as L from "../lib/layout";
import { revealScroll } from "../lib/reveal";
import { useThemeInUse } from "../state/appearance";
import { TrashView } from "../notes/TrashView";
import { DueView } from "../notes/DueView";
import { openTab, useShell } from "../state/shell";
import { GraphHome, LocalGraphTab } from "../graph/GraphViews";
import { keyLabelOf, mac } from "../state/commands";
import { pressToDrag, registerDrop, useDrag, type DragItem } from "../state/dnd";
import { toggleCards, setFull, update, useGraphCards, usePaneButtons, useWorkspace } from "../state/workspace";
import { openMenuAt, openMenuUnder, useMenu, type MenuItem } from "./Menu";
import { followPointer } from "./pointer";

// The editor and its libraries are not part of the shell's first paint: they load once the window
// has been idle after it (or with the first note opened before that), so the first note opened
// does not wait for them.
// Once the editor's module has loaded, the first editor drawn takes it as it is: a lazy component
// whose module comes in a promise suspends for a turn even when it is there already, and the page
// then holds the note back for a while before it shows it (a blank pane for most of a second).
type EditorModule = typeof import("../notes/NoteEditor");
let editorModule: EditorModule | undefined;
const loadNoteEditor = () => import("../notes/NoteEditor").then((m) => (editorModule = m));
const NoteEditor = lazy(() => {
  const loaded = editorModule;
  if (!loaded) return loadNoteEditor().then((m) => ({ default: m.NoteEditor }));
  // React reads a module handed over at once by a `then` that calls back at once.
  const now = { then: (done: (m: { default: EditorModule["NoteEditor"] }) => void) => done({ default: loaded.NoteEditor }) };
  return now as unknown as Promise<{ default: EditorModule["NoteEditor"] }>;
});
let editorWarmed = false;
function warmNoteEditor() {
  if (editorWarmed) return;
  editorWarmed = true;
  const load = () => void loadNoteEditor().catch(() => (editorWarmed = false));
  if (typeof requestIdleCallback === "function") requestIdleCallback(load, { timeout: 3000 });
  else setTimeout(load, 1000);
}
const FileView = lazy(() => import("../notes/FileView").then((m) => ({ default: m.FileView })));
const TerminalPane = lazy(() => import("./TerminalPane"));
const Dashboard = lazy(() => import("./Dashboard").then((m) => ({ default: m.Dashboard })));

const HEADER = 34;
const MIN_PANE = 160;

export function newTerminalTab(run?: string, title?: string): L.Tab {
  const tab: L.Tab = { kind: "terminal", id: L.newId("t"), title: title ?? (run || "Terminal") };
  if (run) tab.run = run;
  return tab;
}
export const claudeTab = (): L.Tab => ({ kind: "terminal", id: L.newId("t"), title: "Claude", run: "claude" });

type Target = { pane: string; edge: L.Edge; zone: DOMRect };

export function Workspace() {
  const layout = useWorkspace((s) => s.layout);
  const { full } = useGraphCards();
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<{ w: number; h: number } | null>(null);
  const [showAnyway, setShowAnyway] = useState(false);
  useEffect(warmNoteEditor, []);

  useLayoutEffect(() => {
    const el = ref.current!;
    const ro = new ResizeObserver(() => setSize({ w: el.clientWidth, h: el.clientHeight }));
    ro.observe(el);
    setSize({ w: el.clientWidth, h: el.clientHeight });
    return () => ro.disconnect();
  }, []);

  const gp = L.graphPane(layout);
  const hasGraphTab = !!L.findTab(layout, "graph");
  const isFull = full && hasGraphTab && !!gp;
  const tuckRule = !isFull && L.graphTucked(layout, size?.w);
  const tucked = tuckRule && !showAnyway;
  useEffect(() => {
    if (!tuckRule) setShowAnyway(false);
  }, [tuckRule]);

  const shownLayout = tucked && gp ? L.removeNode(layout, gp.id) : layout;
  const { rects, gutters } = useMemo(() => L.geometry(shownLayout.root), [shownLayout]);
  const all = L.panes(layout);
  const shown = isFull ? [gp!] : all.filter((p) => rects.has(p.id) && !(tucked && p.graphs));
  const current = L.currentPane(layout);

  // The drop handler of the workspace: the pane under the pointer and the edge of its content.
  useEffect(
    () =>
      registerDrop({
        over(item: DragItem, x: number, y: number): Target | null {
          const el = document.elementFromPoint(x, y)?.closest<HTMLElement>("[data-pane]");
          if (!el || !ref.current?.contains(el)) return null;
          const pane = el.dataset.pane!;
          const box = el.getBoundingClientRect();
          const content = new DOMRect(box.left, box.top + HEADER, box.width, box.height - HEADER);
          const edge = y < content.top ? "center" : L.dropEdge(content, x, y);
          if (!item.tab || !L.canDrop(useWorkspace.getState().layout, item.tab, pane, edge)) return null;
          const zone =
            edge === "left" ? new DOMRect(content.x, content.y, content.width / 2, content.height)
            : edge === "right" ? new DOMRect(content.x + content.width / 2, content.y, content.width / 2, content.height)
            : edge === "top" ? new DOMRect(content.x, content.y, content.width, content.height / 2)
            : edge === "bottom" ? new DOMRect(content.x, content.y + content.height / 2, content.width, content.height / 2)
            : content;
          return { pane, edge, zone };
        },
        drop(item, target) {
          const t = target as Target;
          update((l) => L.moveTab(l, item.tab!, t.pane, t.edge));
        },
      }),
    [],
  );

  const box = (r: L.Rect) => ({ left: `${r.x * 100}%`, top: `${r.y * 100}%`, width: `${r.w * 100}%`, height: `${r.h * 100}%` });
  return (
    <main ref={ref} className="workspace" aria-label="Workspace">
      {all.map((pane) => {
        const visible = shown.includes(pane);
        const r = isFull ? { x: 0, y: 0, w: 1, h: 1 } : rects.get(pane.id);
        return (
          <PaneView
            key={pane.id}
            pane={pane}
            style={visible && r ? box(r) : { display: "none" }}
            focused={pane.id === current.id && shown.length > 1 && !isFull}
            many={shown.length > 1}
            tucked={tucked}
            showTucked={() => setShowAnyway(true)}
            hasGraphTab={hasGraphTab}
            isFull={isFull}
          />
        );
      })}
      {!isFull &&
        size &&
        gutters
          .filter((g) => !tucked || keepsChildren(layout, shownLayout, g.split))
          .map((g) => <GutterView key={`${g.split}:${g.index}`} gutter={g} size={size} layout={layout} />)}
      <DropZone />
    </main>
  );
}

function keepsChildren(full: L.Layout, shown: L.Layout, split: string): boolean {
  const count = (l: L.Layout) => {
    let n = -1;
    const walk = (x: L.LayoutNode) => {
      if (x.id === split && x.type === "split") n = x.children.length;
      if (x.type === "split") x.children.forEach(walk);
    };
    walk(l.root);
    return n;
  };
  return count(full) === count(shown);
}

function DropZone() {
  const { item, target, x, y } = useDrag();
  if (!item) return null;
  const t = target as Target | null;
  return (
    <>
      {t?.zone && <div className="drop-zone" style={{ left: t.zone.x, top: t.zone.y, width: t.zone.width, height: t.zone.height }} />}
      <div className="drag-ghost" style={{ left: x + 12, top: y + 8 }}>{item.label}</div>
    </>
  );
}

// Keeps a strip's active tab in view, 24 px clear of the edge it lay beyond: smoothly when another
// tab becomes active, at once when the strip changes size (a narrowed window used to leave the
// active tab out of sight). Only the strip scrolls, never the panes around it. Gives whether the
// tabs overflow the strip.
function useStripView(strip: RefObject<HTMLDivElement | null>, active: number, tabs: L.Tab[]): boolean {
  const [overflows, setOverflows] = useState(false);
  const shown = useRef<string | null>(null);
  const reveal = useRef((_smooth: boolean) => {});
  reveal.current = (smooth) => {
    const s = strip.current;
    if (!s) return;
    setOverflows(s.scrollWidth > s.clientWidth + 1);
    const el = s.querySelector<HTMLElement>(`[data-index="${active}"]`);
    if (!el) return;
    const left = revealScroll({ scroll: s.scrollLeft, view: s.clientWidth, content: s.scrollWidth }, el.offsetLeft, el.offsetWidth, 24);
    if (left !== s.scrollLeft) s.scrollTo({ left, behavior: smooth && !useThemeInUse.getState().reduceMotion ? "smooth" : "instant" });
  };
  useLayoutEffect(() => {
    const key = tabs[active] ? L.tabKey(tabs[active]) : null;
    reveal.current(shown.current !== null && shown.current !== key);
    shown.current = key;
  }, [active, tabs]);
  useEffect(() => {
    const s = strip.current;
    if (!s) return;
    const watch = new ResizeObserver(() => reveal.current(false));
    watch.observe(s);
    return () => watch.disconnect();
  }, [strip]);
  return overflows;
}

function tabIcon(tab: L.Tab) {
  switch (tab.kind) {
    case "dashboard":
      return <LayoutDashboard size={14} />;
    case "graph":
    case "local":
      return <Network size={14} />;
    case "terminal":
      return tab.run === "claude" ? <Sparkles size={14} /> : <SquareTerminal size={14} />;
    case "asset":
      return isImage(tab.path) ? <Image size={14} /> : null;
    default:
      return null;
  }
}

function PaneView(p: {
  pane: L.Pane;
  style: React.CSSProperties;
  focused: boolean;
  many: boolean;
  tucked: boolean;
  showTucked: () => void;
  hasGraphTab: boolean;
  isFull: boolean;
}) {
  const { pane } = p;
  const buttons = usePaneButtons();
  const { cards } = useGraphCards();
  const active = pane.tabs[pane.active];
  const strip = useRef<HTMLDivElement>(null);
  const overflows = useStripView(strip, pane.active, pane.tabs);

  const tabMenu = (i: number): MenuItem[] => {
    const tab = pane.tabs[i];
    const n = pane.tabs.length;
    const items: MenuItem[] = [
      { label: "Close", hint: "Middle-click", run: () => update((l) => L.closeTab(l, L.tabKey(tab))) },
      { label: "Close others", disabled: n < 2, run: () => update((l) => L.closeTabs(l, pane.id, (j) => j !== i)) },
      { label: "Close to the right", disabled: i === n - 1, run: () => update((l) => L.closeTabs(l, pane.id, (j) => j > i)) },
      { label: "Close to the left", disabled: i === 0, run: () => update((l) => L.closeTabs(l, pane.id, (j) => j < i)) },
      { label: "Close all", run: () => update((l) => L.closeTabs(l, pane.id, () => true)) },
      "separator",
      { label: "Move to a new pane on the right", disabled: n < 2, run: () => update((l) => L.moveTab(l, tab, pane.id, "right")) },
      { label: "Move to a new pane below", disabled: n < 2, run: () => update((l) => L.moveTab(l, tab, pane.id, "bottom")) },
    ];
    if (tab.kind === "local" && !pane.graphs) items.push({ label: "Move to the graph pane", run: () => update((l) => L.openInGraphPane(l, tab)) });
    if (tab.kind === "note" || tab.kind === "asset") {
      const copy = (text: string) => void navigator.clipboard?.writeText(text).catch(() => {});
      items.push("separator");
      if (tab.kind === "note") items.push({ label: "Copy link", run: () => copy(`[[${L.tabTitle(tab)}]]`) });
      items.push({ label: "Copy path", run: () => copy(tab.path) });
      if (tab.kind === "asset") items.push({ label: "Open in default app", run: () => void api.openAsset(tab.path).catch(() => {}) });
    }
    return items;
  };

  // Every tab of the pane, the shown one checked: the way to a tab scrolled out of the strip.
  const listTabs = (button: HTMLElement) => {
    if (useMenu.getState().open?.anchor === button) return useMenu.setState({ open: null });
    const items: MenuItem[] = pane.tabs.map((tab, i) => ({
      label: L.tabTitle(tab),
      icon: tabIcon(tab) ?? undefined,
      checked: i === pane.active,
      run: () => update((l) => L.activateTab(l, pane.id, i)),
    }));
    openMenuUnder("Open tabs", items, button);
  };

  const graphKeys = keyLabelOf("view.graph");
  const mark = () => update((l) => L.markRecent(l, pane.id));
  return (
    <section
      className={`pane${p.focused ? " focused" : ""}${pane.graphs ? " graph-pane" : ""}`}
      style={p.style}
      data-pane={pane.id}
      aria-label={pane.graphs ? "Graph pane" : "Pane"}
      onPointerDownCapture={mark}
      onFocusCapture={mark}
    >
      <div className="pane-head">
        <div
          ref={strip}
          className="tab-strip"
          role="tablist"
          onWheel={(e) => {
            if (e.deltaY && strip.current) strip.current.scrollLeft += e.deltaY;
          }}
        >
          {pane.tabs.map((tab, i) => {
            const title = L.tabTitle(tab);
            const on = i === pane.active;
            return (
              <div
                key={L.tabKey(tab)}
                data-index={i}
                role="tab"
                tabIndex={on ? 0 : -1}
                aria-selected={on}
                className={`tab${on ? " active" : ""}`}
                data-tip={tab.kind === "note" || tab.kind === "asset" ? tab.path : tab.kind === "local" ? "The graph around the selected note" : undefined}
                onPointerDown={(e) => {
                  if (e.button === 1) e.preventDefault();
                  pressToDrag(e, { tab, label: title });
                }}
                onClick={() => update((l) => L.activateTab(l, pane.id, i))}
                onAuxClick={(e) => e.button === 1 && update((l) => L.closeTab(l, L.tabKey(tab)))}
                onContextMenu={(e) => {
                  e.preventDefault();
                  openMenuAt(`${title} tab`, tabMenu(i), e.clientX, e.clientY);
                }}
                onKeyDown={(e) => {
                  const n = pane.tabs.length;
                  if (e.key === "Enter" || e.key === " ") update((l) => L.activateTab(l, pane.id, i));
                  else if (e.key === "ArrowRight" || e.key === "ArrowLeft") {
                    const j = (i + (e.key === "ArrowRight" ? 1 : n - 1)) % n;
                    update((l) => L.activateTab(l, pane.id, j));
                    requestAnimationFrame(() => strip.current?.querySelector<HTMLElement>(`[data-index="${j}"]`)?.focus());
                  } else if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) openMenuUnder(`${title} tab`, tabMenu(i), e.currentTarget);
                  else if (e.key === "Delete") update((l) => L.closeTab(l, L.tabKey(tab)));
                  else return;
                  e.preventDefault();
                }}
              >
                {tabIcon(tab)}
                <span className="tab-title">{title}</span>
                <button
                  className="tab-close"
                  tabIndex={-1}
                  aria-label={`Close ${title}`}
                  onPointerDown={(e) => e.stopPropagation()}
                  onClick={(e) => {
                    e.stopPropagation();
                    update((l) => L.closeTab(l, L.tabKey(tab)));
                  }}
                >
                  <X size={12} />
                </button>
              </div>
            );
          })}
        </div>
        {overflows && (
          <button className="icon-btn tab-list" aria-label="All tabs" aria-haspopup="menu" data-tip="All tabs of this pane" onClick={(e) => listTabs(e.currentTarget)}>
            <ChevronDown size={15} />
          </button>
        )}
        <div className="pane-actions">
          {pane.graphs ? (
            <>
              {active?.kind === "graph" && (
                <button className={`icon-btn${cards ? " on" : ""}`} aria-label="About this cortex" data-tip={cards ? "Hide the cortex's cards" : "Insights about this cortex"} onClick={toggleCards}>
                  <Info size={15} />
                </button>
              )}
              <button
                className="icon-btn"
                aria-label={p.isFull ? "Put the graph back beside the other panes" : "Fill the workspace with the graph"}
                data-tip={p.isFull ? "Put back" : "Fill the workspace, with the cortex's cards"}
                onClick={() => setFull(!p.isFull)}
              >
                {p.isFull ? <Minimize2 size={15} /> : <Expand size={15} />}
              </button>
              <button className="icon-btn" aria-label="Close the graph pane" data-tip="Close the graph pane" onClick={() => update((l) => L.closePane(l, pane.id))}>
                <X size={15} />
              </button>
            </>
          ) : (
            <>
              <button
                className="icon-btn"
                aria-label={p.tucked ? "Show the graph pane" : p.hasGraphTab ? "Close the graph" : "Show the graph"}
                data-tip={p.tucked ? "The graph is tucked away while the window is narrow. Show it anyway" : p.hasGraphTab ? "Close the graph" : "Show the graph"}
                data-tip-keys={graphKeys}
                onClick={() => (p.tucked ? p.showTucked() : update(L.toggleGraph))}
              >
                <Network size={15} />
              </button>
              {buttons.terminal && (
                <button className="icon-btn" aria-label="New terminal" data-tip="New terminal" data-tip-keys="Ctrl+`" onClick={() => update((l) => L.openTab(l, newTerminalTab(), pane.id))}>
                  <SquareTerminal size={15} />
                </button>
              )}
              {buttons.claude && (
                <button className="icon-btn" aria-label="Open Claude Code in a terminal" data-tip="Open Claude Code in a terminal" onClick={() => update((l) => L.openBeside(l, claudeTab(), pane.id))}>
                  <Sparkles size={15} />
                </button>
              )}
              <button className="icon-btn" aria-label="Split right" data-tip="Split right" data-tip-keys={mac ? "⌘\\" : "Ctrl+\\"} onClick={() => update((l) => L.splitPane(l, pane.id, "right"))}>
                <Columns2 size={15} />
              </button>
              <button className="icon-btn" aria-label="Split down" data-tip="Split down" onClick={() => update((l) => L.splitPane(l, pane.id, "bottom"))}>
                <Rows2 size={15} />
              </button>
              {p.many && (
                <button className="icon-btn" aria-label="Close pane" data-tip="Close pane" onClick={() => update((l) => L.closePane(l, pane.id))}>
                  <X size={15} />
                </button>
              )}
            </>
          )}
        </div>
      </div>
      <div className="pane-body">
        {pane.tabs.length === 0 && (
          <div className="pane-empty">
            <p>Drag a note here from the left, or a tab from another pane.</p>
            <div className="pane-empty-actions">
              {!p.hasGraphTab && <button className="btn" onClick={() => update((l) => L.openTab(l, { kind: "graph" }))}>Show the graph</button>}
              {buttons.terminal && <button className="btn" onClick={() => update((l) => L.openTab(l, newTerminalTab(), pane.id))}>Open a terminal</button>}
              {buttons.claude && <button className="btn" onClick={() => update((l) => L.openBeside(l, claudeTab(), pane.id))}>Start Claude Code</button>}
            </div>
          </div>
        )}
        {pane.tabs.map((tab, i) => (
          <div key={L.viewIdentity(tab)} className="tab-view" hidden={i !== pane.active} role="tabpanel" aria-label={L.tabTitle(tab)}>
            {tab.kind === "note" ? (
              <Suspense fallback={null}>
                <NoteEditor path={tab.path} visible={i === pane.active && p.style.display !== "none"} />
              </Suspense>
            ) : tab.kind === "trash" ? (
              <TrashView paneId={pane.id} />
            ) : tab.kind === "due" ? (
              <DueView paneId={pane.id} />
            ) : tab.kind === "dashboard" ? (
              <Suspense fallback={null}>
                <DashboardTab paneId={pane.id} />
              </Suspense>
            ) : tab.kind === "graph" ? (
              <GraphHome />
            ) : tab.kind === "local" ? (
              <LocalGraphTab moveToGraphPane={pane.graphs ? undefined : () => update((l) => L.openInGraphPane(l, tab))} />
            ) : tab.kind === "asset" ? (
              <Suspense fallback={null}>
                <FileView path={tab.path} />
              </Suspense>
            ) : (
              <Suspense fallback={null}>
                <TerminalPane run={tab.run} />
              </Suspense>
            )}
          </div>
        ))}
      </div>
    </section>
  );
}

function DashboardTab({ paneId }: { paneId: string }) {
  const revision = useShell((s) => s.revision);
  const due = useShell((s) => s.factsDue);
  return <Dashboard revision={revision} due={due} openNote={(path) => openTab({ kind: "note", path }, paneId)} openDue={() => openTab({ kind: "due" }, paneId)} />;
}

function GutterView({ gutter, size, layout }: { gutter: L.Gutter; size: { w: number; h: number }; layout: L.Layout }) {
  const row = gutter.dir === "row";
  const r = gutter.rect;
  const style = row
    ? { left: `calc(${gutter.pos * 100}% - 3px)`, top: `${r.y * 100}%`, height: `${r.h * 100}%`, width: 6 }
    : { top: `calc(${gutter.pos * 100}% - 3px)`, left: `${r.x * 100}%`, width: `${r.w * 100}%`, height: 6 };
  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const start = row ? e.clientX : e.clientY;
    const length = (row ? r.w * size.w : r.h * size.h) || 1;
    const split = findSplit(layout.root, gutter.split);
    if (!split) return;
    const startSizes = split.sizes;
    const min = MIN_PANE / length;
    const graphShown = !L.graphTucked(layout, size.w);
    const sizesAt = (delta: number) => L.resizePair(startSizes, gutter.index, delta, min);
    const keepsGraph = (sizes: number[]) => !L.graphTucked(L.setSizes(layout, gutter.split, sizes), size.w - 8);
    followPointer(row ? "resizing-col" : "resizing-row", (m) => {
      const wanted = ((row ? m.clientX : m.clientY) - start) / length;
      let sizes = sizesAt(wanted);
      if (graphShown && !keepsGraph(sizes)) {
        // Stop at the last position that keeps the graph pane shown.
        let lo = 0;
        let hi = wanted;
        for (let i = 0; i < 20; i++) {
          const mid = (lo + hi) / 2;
          if (keepsGraph(sizesAt(mid))) lo = mid;
          else hi = mid;
        }
        sizes = sizesAt(lo);
      }
      update((l) => L.setSizes(l, gutter.split, sizes));
    });
  };
  return (
    <div
      className={`gutter ${row ? "col" : "row"}`}
      style={style}
      role="separator"
      aria-orientation={row ? "vertical" : "horizontal"}
      data-tip="Drag to resize, double-click to even out"
      onPointerDown={onPointerDown}
      onDoubleClick={() => {
        const split = findSplit(layout.root, gutter.split);
        if (split) update((l) => L.setSizes(l, split.id, split.children.map(() => 1 / split.children.length)));
      }}
    />
  );
}

function findSplit(node: L.LayoutNode, id: string): L.Split | undefined {
  if (node.type !== "split") return undefined;
  if (node.id === id) return node;
  for (const c of node.children) {
    const f = findSplit(c, id);
    if (f) return f;
  }
  return undefined;
}
