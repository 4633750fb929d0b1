// The layout worker: one simulation per request, run in slices of at most 30 ms with a position
// update after each that moved the notes (a slice within a long tick moves none, and the view
// would copy the same positions again); between slices it yields to its message queue, so a
// newer request stops the older run before that run posts again. It yields through a message to
// itself rather than a timer: timers nested this deep wait at least 4 ms, a sixth of a slice.
import { createSimulation, positionsOf, slice, type LayoutRequest, type LayoutUpdate } from "./simulation";

let current = 0;
let resume: (() => void) | null = null;
// Each message names its run: one posted by a run that a newer request replaced goes unanswered.
const yielding = new MessageChannel();
yielding.port1.onmessage = (e: MessageEvent<number>) => {
  if (e.data === current) resume?.();
};

self.onmessage = (e: MessageEvent<LayoutRequest>) => {
  const req = e.data;
  current = req.run;
  const sim = createSimulation(req);
  const step = () => {
    if (req.run !== current) return;
    const ticks = sim.ticks;
    const done = slice(sim, () => performance.now());
    if (done || sim.ticks !== ticks) {
      const positions = positionsOf(sim);
      const update: LayoutUpdate = { run: req.run, positions, done };
      (self as unknown as Worker).postMessage(update, [positions.buffer]);
    }
    if (!done) {
      resume = step;
      yielding.port2.postMessage(req.run);
    }
  };
  step();
};
