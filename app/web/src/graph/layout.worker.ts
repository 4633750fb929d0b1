// The layout worker: one simulation per request, run in slices of at most 30 ms with a position
// update after each that moved the notes (a slice within a long tick moves none, and the view
// would copy the same positions again); between slices it yields to its message queue, so a
// newer request stops the older run before that run posts again. It yields through a message to
// itself rather than a timer: timers nested this deep wait at least 4 ms, a sixth of a slice.
// A large layout's charge, most of a tick, is shared with helper threads of its own, made with
// its first large layout; where a worker cannot start workers it charges alone.
import { ChargeHelpers, SPLIT_FROM } from "./chargeHelpers";
import { createSimulation, positionsOf, slice, type LayoutRequest, type LayoutUpdate } from "./simulation";

// A slice's plan: 2 ms short of the 30 it must stay within, as the next step's cost is a guess
// (the last one of its kind) and the positions are copied out after the slice.
const BUDGET = 28;

let current = 0;
let resume: (() => void) | null = null;
// Each message names its run: one posted by a run that a newer request replaced goes unanswered.
const yielding = new MessageChannel();
yielding.port1.onmessage = (e: MessageEvent<number>) => {
  if (e.data === current) resume?.();
};

// The helpers: one per core beyond this thread and the page's, at most MAX_HELPERS (each more
// copies the tree once more a tick, and a tick's other forces stay on this thread); none where a
// worker may not start workers of its own.
const MAX_HELPERS = 6;
let helpers: ChargeHelpers | null | undefined;
function helpersFor(n: number): ChargeHelpers | null {
  if (n < SPLIT_FROM) return null;
  if (helpers === undefined) helpers = startHelpers();
  return helpers?.usable ? helpers : null;
}

function startHelpers(): ChargeHelpers | null {
  const count = typeof Worker === "undefined" ? 0 : Math.min(MAX_HELPERS, (globalThis.navigator?.hardwareConcurrency ?? 1) - 2);
  if (count < 1) return null;
  try {
    return new ChargeHelpers(() => new Worker(new URL("./charge.worker.ts", import.meta.url), { type: "module" }), count);
  } catch {
    return null;
  }
}

self.onmessage = (e: MessageEvent<LayoutRequest>) => {
  const req = e.data;
  current = req.run;
  // The helpers first: they load and practise while this thread sets the simulation up (on a
  // graph of 10,000 notes, finding its groups takes over 100 ms).
  const shared = helpersFor(req.sizes.length);
  const sim = createSimulation(req);
  const now = () => performance.now();
  const step = async () => {
    if (req.run !== current) return;
    const ticks = sim.ticks;
    const done = shared?.active && sim.charged < 0 ? await shared.slice(sim, now, BUDGET) : slice(sim, now, BUDGET);
    if (req.run !== current) return;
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
  void step();
};
