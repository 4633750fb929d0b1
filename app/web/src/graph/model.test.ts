import { describe, expect, it } from "vitest";
import type { GraphNode } from "../bridge/facade";
import { planGrowth, LONG_AGO } from "./growth";
import { h, hexRgb, keptLinks, noteSize, place, restingColour } from "./model";
import { autoOrbitSpeed, DEFAULT_GRAPH_SETTINGS, graphStyle, groupTag, parseGraphSettings, sliderToSpeed, speedToSlider, turnTime } from "./settings";

const node = (over: Partial<GraphNode>): GraphNode => ({ id: "a", title: "A", path: "a.md", folder: "user", status: null, degree: 0, tags: [], ...over });
const near = (a: number[], b: number[]) => a.every((v, i) => Math.abs(v - b[i]) < 1e-3);

describe("intake", () => {
  it.each([
    [0, 1.6],
    [9, 4.15],
    [90, 6.9131],
  ])("a note of degree %i has size %f", (d, size) => {
    expect(noteSize(d)).toBeCloseTo(size, 3);
  });

  it.each([
    { name: "grey by folder", n: node({ folder: "memory" }), tint: null, want: [0.6 * 0x70 / 255 + 0.4 * 0x8c / 255, 0.6 * 0x70 / 255 + 0.4 * 0x91 / 255, 0.6 * 0x70 / 255 + 0.4 * 0x9a / 255] },
    { name: "unknown folder is neutral", n: node({ folder: "elsewhere" as GraphNode["folder"] }), tint: null, want: [0x70 / 255, 0x70 / 255, 0x70 / 255] },
    { name: "a style colour at 72 %", n: node({}), tint: [1, 0.5, 0] as [number, number, number], want: [0.72, 0.36, 0] },
    { name: "historical at 35 %", n: node({ status: "retired" }), tint: [1, 1, 1] as [number, number, number], want: [0.252, 0.252, 0.252] },
  ])("resting colour: $name", ({ n, tint, want }) => {
    expect(near(restingColour(n, tint), want)).toBe(true);
  });

  it("keeps each unordered pair once and drops loops and unknown ends", () => {
    const index = new Map([["a", 0], ["b", 1], ["c", 2]]);
    const edges = [["a", "b"], ["b", "a"], ["a", "a"], ["a", "x"], ["c", "b"]].map(([source, target]) => ({ source, target }));
    expect(keptLinks(index, edges)).toEqual([0, 1, 2, 1]);
  });

  it("places unplaced notes beside their placed neighbours, the rest on a spiral, repeatably", () => {
    const ids = ["p", "n", "lone"];
    const pos = new Float32Array([100, 50, 0, 0, 0, 0]);
    const placed = Uint8Array.from([1, 0, 0]);
    place(ids, [1, 1, 0], [0, 1], pos, placed);
    const d = Math.hypot(pos[2] - 100, pos[3] - 50);
    expect(d).toBeCloseTo(7 + 10 * h("nd"), 3);
    expect(Math.atan2(pos[3] - 50, pos[2] - 100)).toBeCloseTo(((2 * Math.PI * h("n") + Math.PI) % (2 * Math.PI)) - Math.PI, 3);
    // One placed note: v = 4, so the lone note sits at radius 16 √4.5 × (0.85 + 0.3 h).
    expect(Math.hypot(pos[4], pos[5])).toBeCloseTo(16 * Math.sqrt(4.5) * (0.85 + 0.3 * h("loner")), 2);
    expect([...placed]).toEqual([1, 1, 1]);
  });

  it("places notes in space with a height from their hash", () => {
    const ids = ["p", "n", "lone"];
    const pos = new Float32Array([100, 50, -20, 0, 0, 0, 0, 0, 0]);
    const placed = Uint8Array.from([1, 0, 0]);
    place(ids, [1, 1, 0], [0, 1], pos, placed, 3);
    // The neighbour: its distance whole, a fraction z of it up the third axis.
    const z = 2 * h("nz") - 1;
    const d = 7 + 10 * h("nd");
    expect(Math.hypot(pos[3] - 100, pos[4] - 50, pos[5] + 20)).toBeCloseTo(d, 3);
    expect(pos[5] + 20).toBeCloseTo(z * d, 3);
    expect(Math.atan2(pos[4] - 50, pos[3] - 100)).toBeCloseTo(((2 * Math.PI * h("n") + Math.PI) % (2 * Math.PI)) - Math.PI, 3);
    // The lone note on the spiral in space: radius 32 ∛4.5 × (0.85 + 0.3 h).
    expect(Math.hypot(pos[6], pos[7], pos[8])).toBeCloseTo(32 * Math.cbrt(4.5) * (0.85 + 0.3 * h("loner")), 2);
    expect(pos[8]).toBeCloseTo((2 * h("lonez") - 1) * Math.hypot(pos[6], pos[7], pos[8]), 2);
  });
});

describe("growth plan", () => {
  it("grows the first graph from its busiest note outward and links from the earlier end", () => {
    const g = planGrowth(["hub", "a", "b", "alone"], [2, 1, 1, 0], [0, 1, 0, 2], 10, null);
    expect(g.born[0]).toBeCloseTo(10.1 + 0.05 * h("hubb"), 6);
    expect(g.born[1]).toBeGreaterThan(g.born[0] - 0.05);
    expect(g.born[3]).toBeCloseTo(10.1 + 1.8 * h("alones"), 6);
    for (let k = 0; k < 2; k++) expect(g.fromSource[k]).toBe(g.born[0] <= g.born[k + 1] ? 1 : 0);
    expect(g.end).toBeCloseTo(Math.max(...g.born) + 0.75, 6);
  });

  it("buds later notes one after another and leaves long-born links grown", () => {
    const g = planGrowth(["old", "new1", "new2"], [1, 1, 0], [0, 1], 20, new Map([["old", LONG_AGO]]));
    expect([...g.born]).toEqual([LONG_AGO, 20.25, 20.28]);
    expect(g.linkStart[0]).toBeCloseTo(20.25 - 0.35, 6);
    expect(g.linkDuration[0]).toBeCloseTo(0.35, 6);
    const quiet = planGrowth(["old"], [0], [], 20, new Map([["old", 10]]));
    expect([...quiet.born]).toEqual([LONG_AGO]);
    expect(quiet.end).toBeNull();
  });
});

describe("graph settings", () => {
  it.each([
    { name: "empty", stored: {}, check: (s: typeof DEFAULT_GRAPH_SETTINGS) => expect(s).toEqual(DEFAULT_GRAPH_SETTINGS) },
    { name: "unknown type colour falls back", stored: { typeColors: { memory: "plaid", fact: "rose" } }, check: (s: typeof DEFAULT_GRAPH_SETTINGS) => expect(s.typeColors).toEqual({ ...DEFAULT_GRAPH_SETTINGS.typeColors, fact: "rose" }) },
    { name: "unknown tag colour is dropped", stored: { tagColors: { a: "rose", b: "plaid" } }, check: (s: typeof DEFAULT_GRAPH_SETTINGS) => expect(s.tagColors).toEqual({ a: "rose" }) },
    { name: "unknown grouping becomes auto", stored: { groupBy: "folder" }, check: (s: typeof DEFAULT_GRAPH_SETTINGS) => expect(s.groupBy).toBe("auto") },
    { name: "switches and lists kept", stored: { hideOrphans: true, hiddenTags: ["x", 3], chimes: "yes" }, check: (s: typeof DEFAULT_GRAPH_SETTINGS) => expect([s.hideOrphans, s.hiddenTags, s.chimes]).toEqual([true, ["x"], false]) },
  ])("reads a stored record: $name", ({ stored, check }) => {
    check({ ...DEFAULT_GRAPH_SETTINGS, ...parseGraphSettings(stored) });
  });

  it("colours and groups by tag under a coloured key, hides by type, tag and orphans", () => {
    const s = { ...DEFAULT_GRAPH_SETTINGS, colorBy: "tag" as const, groupBy: "tag" as const, tagColors: { project: "rose" }, hiddenTags: ["draft"], hiddenTypes: ["fact" as const], hideOrphans: true };
    const style = graphStyle(s, false);
    const rose = hexRgb("#ee88b8");
    expect(style.tint(node({ tags: ["misc", "Project"] }))).toEqual(rose);
    expect(style.tint(node({ tags: ["project/alpha"] }))).toEqual(rose);
    expect(style.tint(node({ tags: ["projects"] }))).not.toEqual(rose);
    expect(style.tint(node({ tags: [] }))).toBeNull();
    expect(style.key(node({ tags: ["misc", "project/alpha"] }))).toBe("project/alpha");
    expect(groupTag(["misc"], {})).toBe("misc");
    expect(style.visible(node({ degree: 1 }))).toBe(true);
    expect(style.visible(node({ degree: 0 }))).toBe(false);
    expect(style.visible(node({ degree: 1, folder: "facts" }))).toBe(false);
    expect(style.visible(node({ degree: 1, tags: ["Draft/one"] }))).toBe(false);
  });

  it("turns idle rotation and growth off under reduced motion", () => {
    const style = graphStyle(DEFAULT_GRAPH_SETTINGS, true);
    expect([style.animate, style.idleOrbit]).toEqual([false, false]);
  });

  it.each([
    [1, 0.045],
    [10000, 0.06 * 10000 ** -0.15],
    [1e9, 0.015],
  ])("orbits %i notes at %f rad/s", (n, speed) => {
    expect(autoOrbitSpeed(n)).toBeCloseTo(speed, 6);
  });

  it.each([0, 20, 100])("the speed slider's position %i maps to a speed and back", (position) => {
    expect(speedToSlider(sliderToSpeed(position))).toBe(position);
  });

  it.each([
    [0.15, "42 s"],
    [0.03, "3.5 min"],
    [0.02, "5 min"],
    [0.01, "10 min"],
    [0.005, "21 min"],
  ])("a turn at %f rad/s takes %s", (speed, turn) => {
    expect(turnTime(speed)).toBe(turn);
  });
});
