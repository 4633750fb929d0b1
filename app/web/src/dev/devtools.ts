// The developer panel's switch and state. The panel exists only while local storage holds
// "quillvane.devtools" = "1" (read once at start; nothing in the application sets it); its stored
// state is taken only then, and only whether it is open, the overlay, the drawn layers and the
// drawing resolution are stored. The synthetic notes live for the page.
import { create } from "zustand";
import type { Layers } from "../graph/scene";
import { persisted, readStorage } from "../state/persist";
import { emptySynthetic, type Synthetic } from "./synthetic";

export const devtoolsOn = readStorage("quillvane.devtools") === "1";

// Which parts of every graph are drawn.
export type DrawLayers = Layers;
export type DevState = {
  open: boolean;
  perf: boolean;
  layers: DrawLayers;
  webgl: { motionRes: boolean };
  synthetic: Synthetic;
  streaming: boolean;
};

export const ALL_LAYERS: DrawLayers = { notes: true, links: true, labels: true, effects: true };
const DEFAULTS: DevState = { open: false, perf: false, layers: ALL_LAYERS, webgl: { motionRes: true }, synthetic: emptySynthetic(), streaming: false };

const flag = (v: unknown, d: boolean) => (typeof v === "boolean" ? v : d);
function parse(s: Record<string, unknown>): Partial<DevState> {
  const layers = (typeof s.layers === "object" && s.layers ? s.layers : {}) as Record<string, unknown>;
  const webgl = (typeof s.webgl === "object" && s.webgl ? s.webgl : {}) as Record<string, unknown>;
  return {
    open: flag(s.open, false),
    perf: flag(s.perf, false),
    layers: { notes: flag(layers.notes, true), links: flag(layers.links, true), labels: flag(layers.labels, true), effects: flag(layers.effects, true) },
    webgl: { motionRes: flag(webgl.motionRes, true) },
  };
}

export const useDev = devtoolsOn
  ? persisted<DevState>("quillvane.devtools.state", DEFAULTS, parse, ({ open, perf, layers, webgl }) => ({ open, perf, layers, webgl }))
  : create<DevState>(() => DEFAULTS);

// The last quick switcher ranking and sidebar search, recorded only while the switch is on.
export type Timing = { ms: number; items: number };
export const useTimings = create<{ switcher: Timing | null; search: Timing | null }>(() => ({ switcher: null, search: null }));
export function recordTiming(what: "switcher" | "search", ms: number, items: number): void {
  if (devtoolsOn) useTimings.setState({ [what]: { ms, items } });
}
