// The settings overlay's store: which tab is chosen (persisted), the application's settings as
// loaded when the overlay opened and replaced by every save's answer, and the error banner.
import { create } from "zustand";
import { api, type General, type SettingsView } from "../bridge/facade";
import { errorDetail } from "../bridge/notices";
import { persisted } from "./persist";
import { useShell } from "./shell";
import { useUser } from "./user";

export const TAB_IDS = ["general", "appearance", "notes", "ai", "agents", "terminal", "keys"] as const;
export type TabId = (typeof TAB_IDS)[number];
export const isTab = (t: unknown): t is TabId => TAB_IDS.includes(t as TabId);

export const useSettingsTab = persisted<{ tab: TabId }>("quillvane.settingsTab", { tab: "general" }, (s) => (isTab(s.tab) ? { tab: s.tab } : undefined));

export type Banner = { message: string; details: string };

export const useSettings = create<{ view: SettingsView | null; banner: Banner | null }>(() => ({ view: null, banner: null }));

export const SAVE_FAILED = "Couldn't save that change. Try again.";

export function showBanner(message: string, error: unknown): void {
  useSettings.setState({ banner: { message, details: errorDetail(error) } });
}

// Opens Settings on a tab (the persisted one when none is given), at an anchor once loaded.
export function openSettings(tab?: string, anchor?: string): void {
  useShell.setState({ settings: { tab: isTab(tab) ? tab : useSettingsTab.getState().tab, ...(anchor ? { anchor } : {}) } });
}

export function closeSettings(): void {
  useShell.setState({ settings: null });
}

function replace(view: SettingsView): void {
  useSettings.setState({ view });
  useUser.setState({ name: view.user_name, cortex: view.cortex });
}

// Called once per opening: until it answers the body stays empty.
export async function loadSettings(): Promise<void> {
  useSettings.setState({ view: null, banner: null });
  try {
    replace(await api.settings());
  } catch (e) {
    showBanner("Couldn't load your settings. Close Settings and open it again.", e);
  }
}

export function generalOf(view: SettingsView): General {
  const { shell, agent_command, ollama_url, ollama_model, answer_provider, anthropic_model, claude_code_command, claude_code_model } = view;
  return { shell, agent_command, ollama_url, ollama_model, answer_provider, anthropic_model, claude_code_command, claude_code_model };
}

// The eight editable fields with the changes applied, or null when nothing differs.
export function changedGeneral(view: SettingsView, changes: Partial<General>): General | null {
  const before = generalOf(view);
  const after = { ...before, ...changes };
  return (Object.keys(after) as (keyof General)[]).some((k) => (after[k] ?? "") !== (before[k] ?? "")) ? after : null;
}

// Saves through `save_settings` when anything changed; a failure keeps the stored values and shows
// the banner. Resolves whether the change is stored.
export async function saveGeneral(changes: Partial<General>): Promise<boolean> {
  const view = useSettings.getState().view;
  if (!view) return false;
  const general = changedGeneral(view, changes);
  if (!general) return true;
  return stored(() => api.saveSettings(general));
}

// An empty key removes a kept key; with the key from elsewhere (or none) it does nothing.
export async function saveKey(key: string): Promise<boolean> {
  const view = useSettings.getState().view;
  if (!view || (!key && view.anthropic_key !== "settings")) return false;
  return stored(() => api.saveAnthropicKey(key));
}

export async function saveName(name: string): Promise<boolean> {
  return stored(() => api.saveUserName(name));
}

async function stored(run: () => Promise<SettingsView>): Promise<boolean> {
  try {
    replace(await run());
    return true;
  } catch (e) {
    showBanner(SAVE_FAILED, e);
    return false;
  }
}
