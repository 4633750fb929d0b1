// The memory graph's settings: the stored record with its defaults and parse rules, and the
// style the graph engine receives from it. Pure; the store lives in graphSettings.ts.
import type { GraphNode } from "../bridge/facade";
import { tagColour, tagUnder, typeOfFolder, type NoteType } from "../lib/filterQuery";
import { PALETTE, paletteColour } from "../lib/theme";
import { hexRgb, type Rgb } from "./model";

export type GroupMode = "auto" | "type" | "tag";

export type GraphSettings = {
  view: "2d" | "3d";
  colorBy: "none" | "type" | "tag";
  groupBy: GroupMode;
  typeColors: Record<NoteType, string>;
  tagColors: Record<string, string>;
  hiddenTypes: NoteType[];
  hiddenTags: string[];
  hideOrphans: boolean;
  animate: boolean;
  idleOrbit: boolean;
  orbitSpeed: number | null;
  chimes: boolean;
};

export const DEFAULT_TYPE_COLORS: Record<NoteType, string> = { memory: "blue", fact: "amber", decision: "violet", note: "gray", file: "teal" };

export const DEFAULT_GRAPH_SETTINGS: GraphSettings = {
  view: "3d",
  colorBy: "type",
  groupBy: "auto",
  typeColors: DEFAULT_TYPE_COLORS,
  tagColors: {},
  hiddenTypes: [],
  hiddenTags: [],
  hideOrphans: false,
  animate: true,
  idleOrbit: true,
  orbitSpeed: null,
  chimes: false,
};

const isColour = (v: unknown): v is string => typeof v === "string" && PALETTE.some((c) => c.name === v);
const record = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const strings = (v: unknown): string[] | undefined => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : undefined);
const bool = (v: unknown): boolean | undefined => (typeof v === "boolean" ? v : undefined);

// A stored record merged over the defaults: colours must be palette names, an unknown grouping
// becomes "auto".
export function parseGraphSettings(s: Record<string, unknown>): Partial<GraphSettings> {
  const out: Partial<GraphSettings> = {};
  if (s.view === "2d" || s.view === "3d") out.view = s.view;
  if (s.colorBy === "none" || s.colorBy === "type" || s.colorBy === "tag") out.colorBy = s.colorBy;
  if ("groupBy" in s) out.groupBy = s.groupBy === "type" || s.groupBy === "tag" ? s.groupBy : "auto";
  const types = { ...DEFAULT_TYPE_COLORS };
  for (const [k, v] of Object.entries(record(s.typeColors))) if (k in types && isColour(v)) types[k as NoteType] = v;
  out.typeColors = types;
  out.tagColors = Object.fromEntries(Object.entries(record(s.tagColors)).filter(([, v]) => isColour(v))) as Record<string, string>;
  const ht = strings(s.hiddenTypes);
  if (ht) out.hiddenTypes = ht.filter((t): t is NoteType => t in DEFAULT_TYPE_COLORS);
  const hg = strings(s.hiddenTags);
  if (hg) out.hiddenTags = hg;
  for (const k of ["hideOrphans", "animate", "idleOrbit", "chimes"] as const) {
    const b = bool(s[k]);
    if (b !== undefined) out[k] = b;
  }
  if (s.orbitSpeed === null || (typeof s.orbitSpeed === "number" && Number.isFinite(s.orbitSpeed) && s.orbitSpeed > 0)) out.orbitSpeed = s.orbitSpeed;
  return out;
}

// The first of a note's tags under a key of the tag colours, else its first tag.
export function groupTag(tags: string[] | undefined, tagColors: Record<string, string>): string | null {
  const list = tags ?? [];
  const keys = Object.keys(tagColors);
  return list.find((t) => keys.some((k) => tagUnder(t, k))) ?? list[0] ?? null;
}

export type GraphStyle = {
  animate: boolean;
  idleOrbit: boolean;
  orbitSpeed: number | null;
  groupBy: GroupMode;
  key: (n: GraphNode) => string | null;
  tint: (n: GraphNode) => Rgb | null;
  visible: (n: GraphNode) => boolean;
};

export function graphStyle(s: GraphSettings, reducedMotion: boolean): GraphStyle {
  const colours = Object.entries(s.tagColors) as [string, string][];
  const colour = (name: string) => hexRgb(paletteColour(name, "dark"));
  return {
    animate: s.animate && !reducedMotion,
    idleOrbit: s.idleOrbit && !reducedMotion,
    orbitSpeed: s.orbitSpeed,
    groupBy: s.groupBy,
    key: (n) => (s.groupBy === "tag" ? groupTag(n.tags, s.tagColors) : typeOfFolder(n.folder)),
    tint: (n) => {
      if (s.colorBy === "type") return colour(s.typeColors[typeOfFolder(n.folder)]);
      if (s.colorBy === "tag") {
        const t = groupTag(n.tags, s.tagColors);
        return t === null ? null : colour(tagColour(t, colours));
      }
      return null;
    },
    visible: (n) =>
      !s.hiddenTypes.includes(typeOfFolder(n.folder)) &&
      !(s.hideOrphans && n.degree === 0) &&
      !(n.tags ?? []).some((t) => s.hiddenTags.some((hidden) => tagUnder(t, hidden))),
  };
}

// Where the memory graph keeps its saved layouts: one for the flat view, one for the view in space.
export const LAYOUT_KEYS = { 2: "quillvane.layout.v3", 3: "quillvane.layout.3d.v2" } as const;

export const autoOrbitSpeed = (n: number) => Math.min(Math.max(0.06 * Math.max(n, 1) ** -0.15, 0.015), 0.045);
export const speedToSlider = (speed: number) => Math.round((100 * Math.log(speed / 0.005)) / Math.log(30));
export const sliderToSpeed = (position: number) => 0.005 * 30 ** (position / 100);

// How long a turn takes: "<n> s" under 90 s, else minutes (to the half minute under 10).
export function turnTime(speed: number): string {
  const s = (2 * Math.PI) / speed;
  if (s < 90) return `${Math.round(s)} s`;
  const m = s / 60;
  return `${m < 10 ? Math.round(m * 2) / 2 : Math.round(m)} min`;
}
