// Who the user is and which cortex is open, from the application's settings.
import { create } from "zustand";
import { api, type SettingsView } from "../bridge/facade";

export const useUser = create<{ name: string | null; cortex: string }>(() => ({ name: null, cortex: "" }));

function fill(view: SettingsView): void {
  useUser.setState({ name: view.user_name, cortex: view.cortex });
}

export async function loadUser(): Promise<void> {
  try {
    fill(await api.settings());
  } catch (e) {
    console.error("Couldn't load settings:", e);
  }
}

export async function saveUserName(name: string): Promise<void> {
  fill(await api.saveUserName(name));
}

export function blankUserName(): void {
  useUser.setState({ name: "" });
}

const listeners = new Set<() => void>();
export function onDashboardRequest(f: () => void): () => void {
  listeners.add(f);
  return () => listeners.delete(f);
}
export function requestDashboard(): void {
  for (const f of listeners) f();
}

export function initial(name: string | null): string {
  const t = (name ?? "").trim();
  return t ? [...t][0].toUpperCase() : "";
}
