// The shell's state: the cortex's tree and facts due, the revision every view reloads on (and
// the one at which the cortex's lists last changed), the overlays, the cortex switch, and the
// handling of the application's change events.
import { create } from "zustand";
import { api, onCortexChanged, onCortexSwitched, type NoteSummary, type TreeEntry } from "../bridge/facade";
import { ChangeBuffer } from "../lib/changes";
import * as L from "../lib/layout";
import { wishToEdit } from "./editWish";
import { readStorage, writeStorage } from "./persist";
import { handOver, update, useWorkspace } from "./workspace";

export type Overlay = null | "switcher" | "palette" | "insertTemplate" | "newFromTemplate";

export const useShell = create<{
  tree: TreeEntry[] | null;
  factsDue: NoteSummary[];
  revision: number;
  // The revision whose change may have changed the cortex's lists (its tree, graph and dated
  // notes): a later revision came only from this page's saves that changed a note's text alone.
  shape: number;
  changedPaths: string[];
  changedAll: boolean;
  overlay: Overlay;
  settings: null | { tab: string; anchor?: string };
  cortexPopup: boolean;
  root: string;
  selected: string | null;
}>(() => ({
  tree: null,
  factsDue: [],
  revision: 0,
  shape: 0,
  changedPaths: [],
  changedAll: false,
  overlay: null,
  settings: null,
  cortexPopup: false,
  root: "",
  selected: null,
}));

export function toggleOverlay(o: Exclude<Overlay, null>): void {
  useShell.setState(({ overlay }) => ({ overlay: overlay === o ? null : o }));
}

export function closeOverlay(): void {
  useShell.setState({ overlay: null });
}

// --- The cortex switch ---------------------------------------------------------------------

export type Switching = { name: string; path: string; phase: "opening" | "loading" };
const SWITCH_KEY = "quillvane.switching";

function readSwitching(): Switching | null {
  try {
    const s = JSON.parse(readStorage(SWITCH_KEY, true) ?? "null")?.state?.switching;
    if (!s || typeof s.path !== "string") return null;
    return { path: s.path, name: typeof s.name === "string" ? s.name : lastSegment(s.path), phase: "loading" };
  } catch {
    return null;
  }
}

// `failed`: the last switch failed, so nothing opened (the overlay leaves without saying "Open").
export const useSwitching = create<{ switching: Switching | null; failed: boolean }>(() => ({ switching: readSwitching(), failed: false }));
useSwitching.subscribe(({ switching }) => writeStorage(SWITCH_KEY, JSON.stringify({ state: { switching }, version: 0 }), true));

export function lastSegment(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, "");
  const seg = trimmed.split(/[\\/]/).pop();
  return seg || path;
}

// The page shows the cortex that cortex_info named when it loaded. Switches reload the page, one
// reload per switch, so a switch that applies after the reload of an earlier one would leave the
// page on the earlier cortex: every switch that applies is announced, in turn, and a page that
// hears of a cortex other than its own reloads, unless a switch of its own is under way (that
// one reloads when it is done, after what it runs before reloading).
const shown = { root: null as string | null, switchedTo: null as string | null, own: 0 };

function reloadIfSwitchedAway(): void {
  if (shown.own === 0 && shown.root !== null && shown.switchedTo !== null && shown.switchedTo !== shown.root) location.reload();
}

// Listens for switches; before the page asks which cortex it shows, so none is missed between.
export function followSwitches(): void {
  void onCortexSwitched((root) => {
    shown.switchedTo = root;
    reloadIfSwitchedAway();
  });
}

// The cortex the page shows, as cortex_info gave it.
export function showing(root: string): void {
  shown.root = root;
  reloadIfSwitchedAway();
}

// Switches to another cortex and reloads the page; `thenBeforeReload` runs once the switch has
// succeeded (onboarding saves the name there), and its failure stops the reload too (unless the
// switch applied: then the page shows the cortex now open).
export async function openCortex(path: string, name = lastSegment(path), thenBeforeReload?: () => Promise<void>): Promise<void> {
  useSwitching.setState({ switching: { name, path, phase: "opening" }, failed: false });
  shown.own += 1;
  try {
    const before = await api.cortexInfo();
    const after = await api.switchCortex(path);
    handOver(before.root, after.root);
    await thenBeforeReload?.();
  } catch (e) {
    useSwitching.setState({ switching: null, failed: true });
    shown.own -= 1;
    reloadIfSwitchedAway();
    throw e;
  }
  location.reload();
}

// --- Refresh and change events -----------------------------------------------------------

function filesOf(tree: TreeEntry[]): Set<string> {
  const out = new Set<string>();
  const walk = (list: TreeEntry[]) => list.forEach((e) => (e.is_dir ? walk(e.children) : out.add(e.path)));
  walk(tree);
  return out;
}

// A read of the cortex's lists (the tree, the graph) that the views of a revision share: made
// once, and kept over the later revisions that left the lists as they were; a failed read is made
// again.
export function keptRead<T>(read: (revision: number) => Promise<T>): (revision: number) => Promise<T> {
  let kept: { revision: number; value: Promise<T> } | undefined;
  return (revision) => {
    if (!kept || (kept.revision !== revision && kept.revision < useShell.getState().shape)) {
      const mine = { revision, value: read(revision) };
      kept = mine;
      mine.value.catch(() => {
        if (kept === mine) kept = undefined;
      });
    }
    return kept.value;
  };
}

export const treeAt = keptRead(() => api.tree());

let refreshes = 0;
// Reads the tree and the facts due again: after an action of the page's own (a note created,
// moved or renamed) at once, after a change event the revision's shared read of the tree.
export async function refresh(reading: Promise<TreeEntry[]> = api.tree()): Promise<void> {
  const mine = ++refreshes;
  try {
    const [tree, factsDue] = await Promise.all([reading, api.factsDue()]);
    if (mine === refreshes) {
      useShell.setState({ tree, factsDue });
      const files = filesOf(tree);
      update((l) => L.pruneTabs(l, (p) => files.has(p)));
    }
  } catch {
    // A failed refresh keeps what the views show.
  }
  useSwitching.setState({ switching: null });
}

const buffer = new ChangeBuffer();

// This page's saves that changed a note's text alone (its shape, lib/noteShape, stayed), by
// path, with the time each was made: the change a save comes back as leaves the lists be. One
// that never came back (the file was already so) lapses.
const quietSaves = new Map<string, number>();
const QUIET_FOR_MS = 10_000;

// Says that the save of `path` about to be made changes its text alone; returns the function that
// takes that back (the save failed or went another way).
export function expectQuietSave(path: string): () => void {
  const at = Date.now();
  quietSaves.set(path, at);
  return () => {
    if (quietSaves.get(path) === at) quietSaves.delete(path);
  };
}

function takeQuiet(path: string): boolean {
  const at = quietSaves.get(path);
  quietSaves.delete(path);
  return at !== undefined && Date.now() - at < QUIET_FOR_MS;
}

function handle(change: { paths: string[]; all: boolean }): void {
  // Every path must be one of this page's quiet saves (a batch may also hold another writer's).
  const quiet = !change.all && change.paths.length > 0 && change.paths.map(takeQuiet).every(Boolean);
  useShell.setState(({ revision, shape }) => ({ revision: revision + 1, shape: quiet ? shape : revision + 1, changedPaths: change.paths, changedAll: change.all }));
  if (!quiet) void refresh(treeAt(useShell.getState().revision));
}

// A change that came as a quiet save's but brought another writer's text: the lists are read
// again.
export function listsMayHaveChanged(): void {
  handle({ paths: [], all: false });
}

export function cortexChanged(paths: string[]): void {
  const change = buffer.arrive(paths, document.visibilityState !== "hidden");
  if (change) handle(change);
}

export function followChanges(): void {
  void onCortexChanged(cortexChanged);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") return;
    const change = buffer.shown();
    if (change) handle(change);
  });
}

// The editor of a note is told when its note changed outside it: the revision, else 0.
export function externalChange(path: string): number {
  const s = useShell.getState();
  return s.changedAll || s.changedPaths.includes(path) ? s.revision : 0;
}

// --- Opening things --------------------------------------------------------------------------

// The person opens a tab; a note opened so is there to be edited (its editor takes the focus).
export function openTab(tab: L.Tab, paneId?: string): void {
  if (tab.kind === "note") wishToEdit(tab.path);
  update((l) => L.openTab(l, tab, paneId));
}

export function openPath(path: string, beside = false): void {
  const tab: L.Tab = path.startsWith("assets/") ? { kind: "asset", path } : { kind: "note", path };
  if (!beside) return openTab(tab);
  if (tab.kind === "note") wishToEdit(path);
  update((l) => L.openBeside(l, tab, L.currentPane(l).id));
}

export async function newNote(dir = ""): Promise<void> {
  const path = await api.createNote(dir, "Untitled");
  await refresh();
  openPath(path);
}

export function currentTabTitle(): string {
  const pane = L.currentPane(useWorkspace.getState().layout);
  const tab = pane?.tabs[pane.active];
  return tab ? L.tabTitle(tab) : "";
}
