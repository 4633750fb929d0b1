// The stored graph settings and what follows every change: the note types' colours on the
// document root, so every view colours note types alike.
import { persisted } from "../state/persist";
import { DEFAULT_GRAPH_SETTINGS, parseGraphSettings, type GraphSettings } from "./settings";

export const useGraphSettings = persisted<GraphSettings>("quillvane.graphSettings", DEFAULT_GRAPH_SETTINGS, parseGraphSettings);

function applyTypeColours(s: GraphSettings): void {
  if (typeof document === "undefined") return;
  for (const [type, colour] of Object.entries(s.typeColors)) document.documentElement.style.setProperty(`--type-${type}`, `var(--c-${colour})`);
}
applyTypeColours(useGraphSettings.getState());
useGraphSettings.subscribe(applyTypeColours);

export function updateGraphSettings(change: Partial<GraphSettings> | ((s: GraphSettings) => Partial<GraphSettings>)): void {
  useGraphSettings.setState((s) => ({ ...s, ...(typeof change === "function" ? change(s) : change) }));
}

export function resetGraphSettings(): void {
  useGraphSettings.setState({ ...DEFAULT_GRAPH_SETTINGS });
}
