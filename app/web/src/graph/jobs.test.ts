import { describe, expect, it } from "vitest";
import { layoutJob, layoutKey, setWorkerFactory } from "./jobs";
import type { LayoutRequest, LayoutUpdate } from "./simulation";

// A stand-in worker: it records what it was sent and answers when the test says so.
class FakeWorker {
  static made: FakeWorker[] = [];
  sent: LayoutRequest[] = [];
  ended = false;
  onmessage: ((e: MessageEvent<LayoutUpdate>) => void) | null = null;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(r: LayoutRequest) {
    this.sent.push(r);
  }
  terminate() {
    this.ended = true;
  }
  answer(done: boolean, run = this.sent.at(-1)!.run) {
    this.onmessage?.({ data: { run, positions: new Float32Array(2), done } } as MessageEvent<LayoutUpdate>);
  }
}
setWorkerFactory(() => new FakeWorker() as unknown as Worker);

const request = (): Omit<LayoutRequest, "run"> => ({
  dims: 2, positions: new Float32Array(2), pinned: new Uint8Array(1), edges: new Uint32Array(0), sizes: new Float32Array(1), alpha: 1,
});

describe("layout jobs", () => {
  it("shares one run between two views, tells only the first to save, and keeps the worker for reuse", async () => {
    const seen: string[] = [];
    const leaveA = layoutJob("k1", request(), (u, save) => seen.push(`a ${u.done} ${save}`));
    const w = FakeWorker.made.at(-1)!;
    w.answer(false);
    const leaveB = layoutJob("k1", request(), (u, save) => seen.push(`b ${u.done} ${save}`));
    expect(FakeWorker.made.at(-1)).toBe(w);
    await Promise.resolve();
    w.answer(true);
    expect(seen).toEqual(["a false true", "b false false", "a true true", "b true false"]);
    leaveA();
    leaveB();
    expect(w.ended).toBe(false);
    // The idle worker takes the next job, with a later run id; an update of an old run is ignored.
    const later: boolean[] = [];
    const leave = layoutJob("k2", request(), (u) => later.push(u.done));
    expect(FakeWorker.made.at(-1)).toBe(w);
    expect(w.sent[1].run).toBeGreaterThan(w.sent[0].run);
    w.answer(true, w.sent[0].run);
    expect(later).toEqual([]);
    leave();
    expect(w.ended).toBe(true);
  });

  it("keys a job by its notes, links and prefix", () => {
    const key = layoutKey("quillvane.layout.v3|auto", ["a", "b"], [0, 1]);
    expect(key).toMatch(/^quillvane\.layout\.v3\|auto:2:\d+:2:\d+$/);
    expect(layoutKey("quillvane.layout.v3|auto", ["a", "b"], [0, 1])).toBe(key);
    expect(layoutKey("quillvane.layout.v3|auto", ["a", "c"], [0, 1])).not.toBe(key);
    expect(layoutKey("quillvane.layout.v3|auto", ["a", "b"], [1, 0])).not.toBe(key);
    expect(layoutKey("|auto", ["a", "b"], [0, 1])).not.toBe(key);
  });
});
