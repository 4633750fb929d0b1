// The view's side of the layout worker: layout jobs keyed by what they lay out, so that two views
// showing the same notes, links and grouping share one run; at most one idle worker is kept.
import type { LayoutRequest, LayoutUpdate } from "./simulation";

export type LayoutListener = (update: LayoutUpdate, save: boolean) => void;

type Job = { worker: Worker; run: number; listeners: LayoutListener[]; last: LayoutUpdate | null };

const jobs = new Map<string, Job>();
let nextRun = 1;
let idle: Worker | null = null;

// How a worker is made; tests put a stand-in here.
export let makeWorker = (): Worker => new Worker(new URL("./layout.worker.ts", import.meta.url), { type: "module" });
export function setWorkerFactory(f: () => Worker): void {
  makeWorker = f;
}

// Starts the idle worker ahead of the first layout, for a view that will ask for one once its
// notes arrive: a worker comes up only while the page's thread is free, and the page is busy
// from the notes' arrival to its first frames (on a large cortex, half a second).
export function warmWorker(): void {
  idle ??= makeWorker();
}

// 32-bit FNV-1a, mixing in 31 after each item.
function fnv(h: number, code: number): number {
  return Math.imul(h ^ code, 16777619) >>> 0;
}

export function layoutKey(prefix: string, ids: string[], edges: ArrayLike<number>): string {
  let idHash = 2166136261;
  for (const id of ids) {
    for (let i = 0; i < id.length; i++) idHash = fnv(idHash, id.charCodeAt(i));
    idHash = fnv(idHash, 31);
  }
  let edgeHash = 2166136261;
  for (let i = 0; i < edges.length; i++) {
    edgeHash = fnv(edgeHash, edges[i]);
    edgeHash = fnv(edgeHash, 31);
  }
  return [prefix, ids.length, idHash >>> 0, edges.length, edgeHash >>> 0].join(":");
}

// Starts or joins the job for `key`; returns the function that leaves it.
export function layoutJob(key: string, request: Omit<LayoutRequest, "run">, listener: LayoutListener): () => void {
  let job = jobs.get(key);
  let left = false;
  if (job) {
    const joined = job;
    joined.listeners.push(listener);
    if (joined.last) {
      const last = joined.last;
      queueMicrotask(() => {
        if (!left) listener(last, false);
      });
    }
  } else {
    const worker = idle ?? makeWorker();
    idle = null;
    const fresh: Job = { worker, run: nextRun++, listeners: [listener], last: null };
    job = fresh;
    jobs.set(key, fresh);
    worker.onmessage = (e: MessageEvent<LayoutUpdate>) => {
      const u = e.data;
      if (u.run !== fresh.run || jobs.get(key) !== fresh) return;
      fresh.last = u;
      fresh.listeners.forEach((f, i) => f(u, i === 0));
      if (u.done && jobs.get(key) === fresh) {
        jobs.delete(key);
        if (idle) worker.terminate();
        else idle = worker;
      }
    };
    const full: LayoutRequest = { ...request, run: fresh.run };
    const moved: Transferable[] = [full.positions.buffer, full.pinned.buffer, full.edges.buffer];
    worker.postMessage(full, moved);
  }
  const mine = job;
  return () => {
    if (left) return;
    left = true;
    const at = mine.listeners.indexOf(listener);
    if (at >= 0) mine.listeners.splice(at, 1);
    if (!mine.listeners.length && jobs.get(key) === mine) {
      jobs.delete(key);
      mine.worker.terminate();
    }
  };
}
