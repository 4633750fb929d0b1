// The shell: the page layout, the shell's commands, the start-up order and the overlays.
import { DevTools } from "../dev/DevPanel";
import { devtoolsOn } from "../dev/devtools";
import { useEffect, useRef } from "react";
import { api, appWindow, insideApp, onAgentsRepaired } from "../bridge/facade";
import { showNotice, updateNotice, useNotices } from "../bridge/notices";
import * as L from "../lib/layout";
import { reloadAgentStatus } from "../state/agents";
import { setAppearance, stepZoom } from "../state/appearance";
import { dispatchKey, registerCommands, type Command } from "../state/commands";
import { editorCommands, saveOpenNotes } from "../state/editors";
import { noteOpened } from "../state/recentNotes";
import { openSearch, showSideView, toggleSidebar, useLiveWidth, useSide } from "../state/side";
import { followChanges, followSwitches, refresh, showing, toggleOverlay, useShell, newNote, lastSegment } from "../state/shell";
import { onDashboardRequest, useUser } from "../state/user";
import { startUpdateSchedule } from "../state/updates";
import { openFeedback } from "../state/feedback";
import { offerWhatsNew, showWhatsNew } from "../state/whatsNew";
import { setFull, toggleCards, update, useGraphCards, useWorkspace } from "../state/workspace";
import { ActivityBar } from "./ActivityBar";
import { covered } from "./layers";
import { FeedbackPanel } from "./FeedbackPanel";
import { MenuLayer } from "./Menu";
import { NotePreview } from "./NotePreview";
import { Notices } from "./Notices";
import { Onboarding } from "./Onboarding";
import { Settings } from "./settings/Settings";
import { closeSettings, openSettings } from "../state/settings";
import { Palette, Switcher } from "./Palette";
import { Sidebar } from "./Sidebar";
import { SwitchOverlay } from "./SwitchOverlay";
import { TitleBar } from "./TitleBar";
import { Tooltips } from "./Tooltips";
import { WhatsNew } from "./WhatsNew";
import { newTerminalTab, Workspace } from "./Workspace";
import { startNewChat } from "../ask/chat";
import { currentEditor } from "../state/editors";
import { setCardsOpen, useInspector } from "../notes/inspector";
import { TemplatePicker } from "../notes/TemplatePicker";
import { currentDailyDay, openDaily, stepDailyNote } from "../notes/actions";

const toggleSettings = () => (useShell.getState().settings ? closeSettings() : openSettings());
const showFeedback = () => openFeedback();

let zoomNotice = 0;
function zoomTo(zoom: number): void {
  const text = `Zoom ${Math.round(zoom * 100)}%`;
  if (zoomNotice && useNotices.getState().notices.some((n) => n.id === zoomNotice)) updateNotice(zoomNotice, text);
  else zoomNotice = showNotice(text);
}

// The shell's commands, in the order the palette lists them.
function shellCommands(): Command[] {
  return [
    { id: "app.palette", title: "Show all commands", category: "App", keys: { key: "p", mod: true }, hidden: true, overlay: true, run: () => toggleOverlay("palette") },
    { id: "app.switcher", title: "Open a note", category: "Navigate", keys: { key: "o", mod: true }, overlay: true, run: () => toggleOverlay("switcher") },
    { id: "view.search", title: "Search notes", category: "Navigate", keys: { key: "f", mod: true, shift: true }, inTerminal: true, run: () => openSearch() },
    { id: "view.graph", title: "Toggle the graph", category: "View", keys: { key: "g", mod: true }, run: () => update(L.toggleGraph) },
    { id: "view.graphCards", title: "Toggle the cortex's cards", category: "View", run: toggleCards },
    {
      id: "view.graphFull",
      title: "Fill the workspace with the graph",
      category: "View",
      run: () => {
        update((l) => L.openTab(l, { kind: "graph" }));
        setFull(!useGraphCards.getState().full);
      },
    },
    { id: "view.graphFullExit", title: "Put the graph back beside the other panes", category: "View", keys: { key: "escape" }, hidden: true, when: () => useGraphCards.getState().full, run: () => setFull(false) },
    { id: "daily.today", title: "Open today's daily note", category: "Daily notes", keys: { key: "t", mod: true, shift: true }, run: () => void openDaily(new Date()) },
    { id: "daily.previous", title: "Previous daily note", category: "Daily notes", when: () => !!currentDailyDay(), run: () => void stepDailyNote(-1) },
    { id: "daily.next", title: "Next daily note", category: "Daily notes", when: () => !!currentDailyDay(), run: () => void stepDailyNote(1) },
    { id: "view.due", title: "Facts due for a recheck", category: "Navigate", run: () => update((l) => L.openTab(l, { kind: "due" })) },
    { id: "view.explorer", title: "Show the explorer", category: "View", run: () => showSideView("explorer", true) },
    { id: "view.calendar", title: "Show the calendar", category: "View", run: () => showSideView("calendar", true) },
    { id: "ask.open", title: "Ask your memory", category: "AI", keys: { key: "k", mod: true }, run: () => showSideView("ai", true) },
    { id: "view.ai", title: "Show the AI chat", category: "View", run: () => showSideView("ai", true) },
    { id: "view.sidebar", title: "Toggle the sidebar", category: "View", run: toggleSidebar },
    { id: "view.inspector", title: "Toggle the note's cards", category: "View", run: () => setCardsOpen(!useInspector.getState().open) },
    { id: "graph.local", title: "Open the local graph", category: "View", run: () => update((l) => L.openBeside(l, { kind: "local" }, L.currentPane(l).id)) },
    { id: "graph.localInPane", title: "Show the local graph in the graph pane", category: "View", run: () => update((l) => L.openInGraphPane(l, { kind: "local" })) },
    { id: "template.insert", title: "Insert template", category: "Note", when: () => !!currentEditor()?.writable(), run: () => toggleOverlay("insertTemplate") },
    { id: "template.new", title: "New note from template", category: "Note", run: () => toggleOverlay("newFromTemplate") },
    { id: "view.trash", title: "Open the trash", category: "Navigate", run: () => update((l) => L.openTab(l, { kind: "trash" })) },
    { id: "view.dashboard", title: "Open the dashboard", category: "View", run: () => update((l) => L.openTab(l, { kind: "dashboard" })) },
    { id: "note.new", title: "New note", category: "Note", keys: { key: "n", mod: true }, run: () => void newNote("").catch((e) => console.error("Couldn't create the note:", e)) },
    { id: "chat.new", title: "New AI chat", category: "AI", keys: { key: "n", mod: true, shift: true }, run: () => (startNewChat(), showSideView("ai", true)) },
    { id: "workspace.splitRight", title: "Split right", category: "Workspace", keys: { key: "\\", mod: true }, inTerminal: true, run: () => update((l) => L.splitPane(l, L.currentPane(l).id, "right")) },
    { id: "workspace.terminal", title: "New terminal", category: "Workspace", keys: { key: "`", ctrl: true }, inTerminal: true, run: () => update((l) => L.moveTab(l, newTerminalTab(), L.currentPane(l).id, "bottom")) },
    { id: "app.settings", title: "Settings", category: "App", keys: { key: ",", mod: true }, inTerminal: true, overlay: true, run: () => toggleSettings() },
    { id: "app.zoomIn", title: "Zoom in", category: "App", keys: { key: "+", mod: true }, inTerminal: true, run: () => zoomTo(stepZoom(1)) },
    { id: "app.zoomIn.equals", title: "Zoom in", category: "App", keys: { key: "=", mod: true }, alias: true, inTerminal: true, run: () => zoomTo(stepZoom(1)) },
    { id: "app.zoomIn.shift", title: "Zoom in", category: "App", keys: { key: "+", mod: true, shift: true }, alias: true, inTerminal: true, run: () => zoomTo(stepZoom(1)) },
    { id: "app.zoomOut", title: "Zoom out", category: "App", keys: { key: "-", mod: true }, inTerminal: true, run: () => zoomTo(stepZoom(-1)) },
    { id: "app.zoomReset", title: "Reset zoom", category: "App", keys: { key: "0", mod: true }, inTerminal: true, run: () => (setAppearance({ zoom: 1 }), zoomTo(1)) },
    { id: "app.shortcuts", title: "Keyboard shortcuts", category: "App", run: () => openSettings("keys") },
    { id: "app.cortexes", title: "Cortexes and agents", category: "App", keys: { key: "o", mod: true, shift: true }, inTerminal: true, overlay: true, run: () => useShell.setState(({ cortexPopup }) => ({ cortexPopup: !cortexPopup })) },
    { id: "app.claudeCode", title: "Connect Claude Code", category: "App", run: () => useShell.setState({ cortexPopup: true }) },
    { id: "app.whatsNew", title: "What's new", category: "App", run: () => void showWhatsNew() },
    { id: "app.feedback", title: "Send feedback", category: "App", run: showFeedback },
    { id: "explorer.openBeside", title: "Open a note beside the current one", category: "Explorer", keysLabel: "Ctrl+click" },
    { id: "explorer.rename", title: "Rename in the sidebar", category: "Explorer", keysLabel: "F2" },
    { id: "explorer.trash", title: "Move to the trash, in the sidebar", category: "Explorer", keysLabel: "Delete" },
  ];
}

export function App() {
  const side = useSide();
  const live = useLiveWidth((s) => s.width);
  const overlay = useShell((s) => s.overlay);
  const settings = useShell((s) => s.settings);
  const name = useUser((s) => s.name);
  const offered = useRef(false);

  useEffect(() => {
    const unregister = registerCommands([...shellCommands(), ...editorCommands()]);
    const frame = requestAnimationFrame(() => document.body.classList.add("settled"));
    followSwitches();
    api.cortexInfo().then(
      (info) => {
        const shown = lastSegment(info.root);
        if (info.missing) {
          useShell.setState({ cortexPopup: true });
          showNotice(
            info.missing_error
              ? `Couldn't open ${info.missing}: ${info.missing_error}. ${shown} is open instead.`
              : `${info.missing} isn't there any more, so ${shown} is open. Choose a cortex.`,
          );
        }
        if (info.agents_repaired) agentsRepaired();
        useShell.setState({ root: info.root });
        showing(info.root);
      },
      () => {},
    );
    void refresh();
    followChanges();
    const repaired = onAgentsRepaired(agentsRepaired);
    // The window closes once the open notes are saved: what was typed in the last moment before
    // Close or Ctrl+Q has not reached its pause yet.
    const closing = insideApp ? appWindow.onCloseAsked(() => void saveOpenNotes().finally(() => void appWindow.close().catch(() => {}))) : undefined;
    const onKey = (e: KeyboardEvent) => dispatchKey(e, covered());
    window.addEventListener("keydown", onKey);
    startUpdateSchedule();
    const dashboard = onDashboardRequest(() => update((l) => L.openTab(l, { kind: "dashboard" })));
    const effects = useWorkspace.subscribe(({ layout }, prev) => {
      if (layout === prev.layout) return;
      const pane = L.currentPane(layout);
      const tab = pane?.tabs[pane.active];
      if (tab?.kind !== "graph") setFull(false);
      if (tab?.kind === "note") noteOpened(tab.path);
      useShell.setState(({ selected }) => ({ selected: L.selectedPath(layout, selected) }));
    });
    return () => {
      unregister();
      cancelAnimationFrame(frame);
      window.removeEventListener("keydown", onKey);
      dashboard();
      effects();
      void repaired.then((off) => off());
      void closing?.then((off) => off());
    };
  }, []);

  useEffect(() => {
    if (name === null || offered.current) return;
    offered.current = true;
    void offerWhatsNew(name === "");
  }, [name]);

  const width = live ?? side.width;
  const style = { "--sidebar-shown": side.collapsed ? "0px" : `${width}px`, "--sidebar-open": `${width}px` } as React.CSSProperties;
  return (
    <>
      <div className={`app${side.collapsed ? " collapsed" : ""}`} style={style}>
        <TitleBar />
        <ActivityBar openSettings={() => toggleSettings()} openFeedback={showFeedback} />
        <Sidebar />
        <Workspace />
      </div>
      {settings && <Settings tab={settings.tab} anchor={settings.anchor} />}
      <FeedbackPanel />
      {overlay === "switcher" && <Switcher />}
      {overlay === "palette" && <Palette />}
      {overlay === "insertTemplate" && <TemplatePicker mode="insert" />}
      {overlay === "newFromTemplate" && <TemplatePicker mode="new" />}
      {name === "" && <Onboarding />}
      <WhatsNew />
      <Notices />
      <MenuLayer />
      <Tooltips />
      <NotePreview />
      <SwitchOverlay />
      {devtoolsOn && <DevTools />}
    </>
  );
}

function agentsRepaired(): void {
  showNotice("Claude Code now connects through Quillvane, and gets the cortex you choose for agents.");
  void reloadAgentStatus();
}
