import { describe, expect, it } from "vitest";
import type { TraceStep } from "../bridge/facade";
import { admit, type Chimed } from "./chimes";
import { planPlay, type Lit, type PlayState, type Scene } from "./playback";

// Five notes on a line 10 units apart, the hidden one beside them; a and b are linked.
const at: Record<string, number[]> = { a: [0, 0], b: [10, 0], c: [20, 0], d: [30, 0], e: [40, 0], hidden: [50, 0] };
const scene: Scene = {
  usable: (id) => id in at && id !== "hidden",
  position: (id) => at[id],
  link: (from, to) => (from === "a" && to === "b" ? { index: 0, fromSource: true } : from === "b" && to === "a" ? { index: 0, fromSource: false } : null),
  medianEdge: 10,
};
const rest: PlayState = { state: "rest", origin: null, fire: new Map() };
const step = (to: string, strength: number, from: string | null = null, via = false): TraceStep => ({ from, to, strength, via });
const play = (trace: TraceStep[], o: { extend?: boolean; reduced?: boolean; cinematic?: boolean } = {}, was = rest, now = 100) =>
  planPlay(trace, { extend: !!o.extend, reducedMotion: !!o.reduced, cinematic: !!o.cinematic }, now, was, scene);
const lit = (plan: { fire: Map<string, Lit>; origin: string | null }): PlayState => ({ state: "lit", origin: plan.origin, fire: plan.fire });

describe("answer trace playback", () => {
  it("fires the strongest direct step first, 0.55 s on (1 s in a cinematic shot), and announces it", () => {
    const p = play([step("c", 0.4), step("b", 0.9, null, true), step("a", 0.8), step("hidden", 1)]);
    expect(p.origin).toBe("a");
    expect(p.ignite).toBeCloseTo(100.55, 9);
    expect(p.fire.get("a")).toEqual({ time: p.ignite, strength: 0.8, via: false });
    expect(p.firings[0]).toEqual({ id: "a", from: null, time: p.ignite, strength: 0.8, via: false });
    expect(p.fire.has("hidden")).toBe(false);
    expect(play([step("a", 1)], { cinematic: true }).ignite).toBeCloseTo(101, 9);
  });

  it("leaps from the origin 0.08 s apart for steps from no lit note", () => {
    const p = play([step("a", 1), step("c", 0.5), step("d", 0.5, "e"), step("e", 0.5)]);
    expect(p.sparks.map((s) => [s.arc, s.from, s.start - p.ignite])).toEqual([
      [true, [0, 0], expect.closeTo(0.06, 9)],
      [true, [0, 0], expect.closeTo(0.14, 9)],
      [true, [0, 0], expect.closeTo(0.22, 9)],
    ]);
    // A leap's length grows with the distance up to 8 median links.
    expect(p.sparks[0].duration).toBeCloseTo(0.24 + 0.3 * (20 / 80), 9);
    expect(p.walks).toEqual([]);
  });

  it("runs a spark along the link from a lit note, in the link's direction, and straight where no link joins them", () => {
    const p = play([step("b", 1), step("a", 0.5, "b"), step("c", 0.5, "b")]);
    const along = p.sparks.find((s) => s.to === at.a)!;
    expect(along).toEqual({ from: at.b, to: at.a, start: expect.closeTo(p.ignite + 0.04, 9), duration: expect.closeTo(0.16 + 0.22 * (10 / 25), 9), arc: false });
    expect(p.walks).toEqual([{ link: 0, start: along.start, duration: along.duration, forward: false }]);
    expect(p.sparks.find((s) => s.to === at.c)?.arc).toBe(false);
    expect(p.fire.get("a")?.time).toBeCloseTo(along.start + along.duration, 9);
    expect(p.firings.find((f) => f.id === "a")?.from).toEqual(at.b);
    expect(p.end).toBeCloseTo(Math.max(...p.sparks.map((s) => s.start + s.duration)), 9);
  });

  it("keeps a twice-reached note's first fire time and its higher strength", () => {
    const p = play([step("a", 1), step("c", 0.3), step("c", 0.8, "a"), step("c", 0.5)]);
    const first = p.sparks[0];
    expect(p.fire.get("c")).toEqual({ time: first.start + first.duration, strength: 0.8, via: false });
    expect(p.firings.filter((f) => f.id === "c")).toHaveLength(1);
  });

  it("turns a pass-through into a direct hit when an extension reaches it directly, never the other way", () => {
    const first = play([step("a", 1), step("b", 0.2, "a", true), step("c", 0.6)]);
    expect(first.fire.get("b")?.via).toBe(true);
    const ext = play([step("b", 0.7), step("c", 0.1, null, true), step("d", 0.5)], { extend: true }, lit(first), 101);
    expect(ext.extending).toBe(true);
    expect(ext.fire.get("b")).toEqual({ time: first.fire.get("b")!.time, strength: 0.7, via: false });
    expect(ext.fire.get("c")).toEqual({ time: first.fire.get("c")!.time, strength: 0.1, via: false });
    // The extension's new note leaps from the kept origin, from 0.05 s on.
    expect(ext.origin).toBe("a");
    expect(ext.sparks).toEqual([{ from: at.a, to: at.d, start: expect.closeTo(101.11, 9), duration: expect.any(Number), arc: true }]);
    // Extending what is at rest is a new play.
    expect(play([step("b", 1)], { extend: true }).extending).toBe(false);
  });

  it("shows everything lit at once under reduced motion: no sparks or firings, walks already walked", () => {
    const p = play([step("a", 1), step("b", 0.5, "a"), step("c", 0.5)], { reduced: true, cinematic: false });
    expect(p.ignite).toBe(90);
    expect([...p.fire.values()].map((f) => f.time)).toEqual([90, 90, 90]);
    expect(p.sparks).toEqual([]);
    expect(p.firings).toEqual([]);
    expect(p.walks).toEqual([{ link: 0, start: 90, duration: expect.any(Number), forward: true }]);
  });

  it("lights nothing from a trace of hidden or unknown notes", () => {
    const p = play([step("hidden", 1), step("nowhere", 1)]);
    expect([p.origin, p.fire.size, p.sparks.length]).toEqual([null, 0, 0]);
  });
});

describe("chime limiter", () => {
  it("lets at most 3 chimes sound within 0.06 s and a note chime once within 0.1 s", () => {
    const recent: Chimed[] = [];
    const heard = ["a", "b", "c", "d", "e"].map((id) => admit(recent, id, 1 + 0.01 * "abcde".indexOf(id)));
    expect(heard).toEqual([true, true, true, false, false]);
    expect(admit(recent, "f", 1.2)).toBe(true);
    expect(admit(recent, "f", 1.29)).toBe(false);
    expect(admit(recent, "f", 1.31)).toBe(true);
    // A second later the early chimes no longer count.
    expect(admit(recent, "a", 2.25)).toBe(true);
    expect(recent.map((r) => r.id)).toEqual(["f", "a"]);
  });
});
