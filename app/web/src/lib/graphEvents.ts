// The window-wide channel from the views to the memory graph: an answer's lit trace, the end of
// that light, and the note a pointer rests on (a citation or a source row). The graph may open
// after an answer lit notes, so the channel also keeps the trace of the current answer.
import type { TraceStep } from "../bridge/facade";

export type GraphEvent =
  | { kind: "answer"; trace: TraceStep[]; extend: boolean }
  | { kind: "clear" }
  | { kind: "highlight"; id: string | null };

type Listener = (e: GraphEvent) => void;

const listeners = new Set<Listener>();
let trace: TraceStep[] | null = null;

export function publish(e: GraphEvent): void {
  if (e.kind === "answer") trace = e.extend && trace ? [...trace, ...e.trace] : [...e.trace];
  else if (e.kind === "clear") trace = null;
  for (const f of [...listeners]) f(e);
}

export function subscribe(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

// The whole trace of the answer that lit the graph last (its later `lit` events added on), or null
// once the light was cleared.
export function lastTrace(): TraceStep[] | null {
  return trace;
}
