// The layout worker: one simulation per request, run in slices of at most 30 ms with a position
// update after each; between slices it yields to its message queue, so a newer request stops
// the older run before that run posts again.
import { createSimulation, positionsOf, slice, type LayoutRequest, type LayoutUpdate } from "./simulation";

let current = 0;

self.onmessage = (e: MessageEvent<LayoutRequest>) => {
  const req = e.data;
  current = req.run;
  const sim = createSimulation(req);
  const step = () => {
    if (req.run !== current) return;
    const done = slice(sim, () => performance.now());
    const positions = positionsOf(sim);
    const update: LayoutUpdate = { run: req.run, positions, done };
    (self as unknown as Worker).postMessage(update, [positions.buffer]);
    if (!done) setTimeout(step, 0);
  };
  step();
};
