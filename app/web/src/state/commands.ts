// The command registry: every action a user can start without the mouse, the recent commands,
// running a command and the global shortcut dispatcher.
import { create } from "zustand";
import { keysLabel, matches, type Keys } from "../lib/keys";
import { persisted } from "./persist";

export type Command = {
  id: string;
  title: string;
  category: string;
  keys?: Keys;
  keysLabel?: string;
  hidden?: boolean;
  alias?: boolean;
  inTerminal?: boolean;
  // Opens an overlay: its shortcut works over another overlay, which it replaces.
  overlay?: boolean;
  when?: () => boolean;
  run?: () => void;
};

export const mac = typeof navigator !== "undefined" && /Mac/.test(navigator.platform);

export const useRegistry = create<{ commands: Command[] }>(() => ({ commands: [] }));
export const useRecentCommands = persisted<{ ids: string[] }>("quillvane.commands.recent", { ids: [] }, (s) =>
  Array.isArray(s.ids) ? { ids: s.ids.filter((x): x is string => typeof x === "string").slice(0, 20) } : undefined,
);

export function registerCommands(list: Command[]): () => void {
  useRegistry.setState(({ commands }) => {
    const next = [...commands];
    for (const c of list) {
      const i = next.findIndex((x) => x.id === c.id);
      if (i >= 0) next[i] = c;
      else next.push(c);
    }
    return { commands: next };
  });
  return () => useRegistry.setState(({ commands }) => ({ commands: commands.filter((c) => !list.includes(c)) }));
}

export function runnable(c: Command): boolean {
  return !!c.run && (!c.when || c.when());
}

export function paletteListed(c: Command): boolean {
  return runnable(c) && !c.hidden && !c.alias;
}

export function commandKeyLabel(c: Command | undefined): string | undefined {
  if (!c) return undefined;
  return c.keys ? keysLabel(c.keys, mac) : c.keysLabel;
}

export function keyLabelOf(id: string): string | undefined {
  return commandKeyLabel(useRegistry.getState().commands.find((c) => c.id === id));
}

export function runCommand(id: string): boolean {
  const c = useRegistry.getState().commands.find((x) => x.id === id);
  if (!c || !runnable(c)) return false;
  const ids = [id, ...useRecentCommands.getState().ids.filter((x) => x !== id)].slice(0, 20);
  useRecentCommands.setState({ ids });
  c.run!();
  return true;
}

function inTerminal(target: EventTarget | null): boolean {
  return target instanceof Element && !!target.closest("[data-terminal]");
}

// `covered`: what covers the workspace (layers' `covered`); behind an overlay only the shortcuts
// that open another one work, and behind one that Escape cannot close none do.
export function dispatchKey(e: KeyboardEvent, covered: "none" | "closable" | "fixed" = "none"): void {
  if (e.defaultPrevented || e.isComposing || covered === "fixed") return;
  for (const c of useRegistry.getState().commands) {
    if (!c.keys || !matches(c.keys, e, mac) || !runnable(c)) continue;
    if (covered === "closable" && !c.overlay) continue;
    if (inTerminal(e.target) && !c.inTerminal && !(mac && c.keys.mod)) continue;
    e.preventDefault();
    c.run!();
    return;
  }
}
