import { expect, it } from "vitest";
import { SPLIT_FROM } from "./chargeHelpers";
import { REST, ShareCharger, type ChargeShare } from "./chargeSplit";
import { createSimulation, finished, positionsOf, tick, type LayoutRequest, type LayoutUpdate } from "./simulation";

// The worker module on this thread: its `self` is a stand-in that keeps what it posts.
const posted: LayoutUpdate[] = [];
let finished_: (u: LayoutUpdate) => void = () => {};
(globalThis as { self?: unknown }).self = {
  postMessage: (u: LayoutUpdate) => {
    posted.push(u);
    if (u.done) finished_(u);
  },
};
await import("./layout.worker");
const send = (req: LayoutRequest) => (globalThis as unknown as { self: { onmessage: (e: { data: LayoutRequest }) => void } }).self.onmessage({ data: req });

const request = (run: number, n: number): LayoutRequest => {
  const positions = new Float32Array(2 * n);
  for (let i = 0; i < 2 * n; i++) positions[i] = 10 * Math.cos(i * 2.4) * Math.sqrt(i + 1);
  const edges = Uint32Array.from(Array.from({ length: n - 1 }, (_, i) => [i, i + 1]).flat());
  return { run, dims: 2, positions, pinned: new Uint8Array(n), edges, sizes: new Float32Array(n).fill(1.6), alpha: 1 };
};

// A run of 3,000 notes takes many slices; the request after its first one replaces it: the older
// run posts nothing more (the message it yields through goes unanswered), the newer one runs to
// its end.
it("stops a run that a newer request replaced and finishes the newer one", async () => {
  send(request(1, 3000));
  const before = posted.length;
  const done = new Promise<LayoutUpdate>((ok) => (finished_ = ok));
  send(request(2, 30));
  const last = await done;
  expect(posted.slice(before).every((u) => u.run === 2)).toBe(true);
  expect([last.run, last.positions.length, posted.filter((u) => u.done).length]).toEqual([2, 60, 1]);
});

// Helpers on this thread in the place of the worker's own: each answers a share later (its
// practice at once, without charging it, so that the layout is shared from its first ticks). A
// layout large enough to share its charge ends where one thread's ticks end.
class InThreadHelper {
  static shares = 0;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: (() => void) | null = null;
  private charger = new ShareCharger();
  postMessage(share: ChargeShare | typeof REST) {
    if (share === REST) return this.charger.rest();
    if (!share.tick) return queueMicrotask(() => this.onmessage?.({ data: { tick: 0 } }));
    InThreadHelper.shares++;
    setTimeout(() => this.onmessage?.({ data: { ...this.charger.charge(share), ms: share.to - share.from } }));
  }
  terminate() {}
}

it("lays out a large graph with helpers in the same bits as alone", async () => {
  Object.assign(globalThis, { Worker: InThreadHelper, navigator: { hardwareConcurrency: 5 } });
  const req = request(3, SPLIT_FROM + 500);
  const alone = createSimulation({ ...req, positions: req.positions.slice() });
  while (!finished(alone)) tick(alone);
  const done = new Promise<LayoutUpdate>((ok) => (finished_ = ok));
  send(req);
  const last = await done;
  expect(InThreadHelper.shares).toBeGreaterThan(100);
  expect([...last.positions]).toEqual([...positionsOf(alone)]);
});
