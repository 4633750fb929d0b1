// Jump requests: one pending request per note path, taken by that note's editor when it has
// loaded or, when it is open already, at once through the signal.
import { create } from "zustand";

export type JumpRequest = { heading?: string; terms?: string[] };

const pending = new Map<string, JumpRequest>();
export const useJumpSignal = create<{ path: string | null; n: number }>(() => ({ path: null, n: 0 }));

export function requestJump(path: string, request: JumpRequest): void {
  pending.set(path, request);
  useJumpSignal.setState(({ n }) => ({ path, n: n + 1 }));
}

export function takeJump(path: string): JumpRequest | undefined {
  const r = pending.get(path);
  pending.delete(path);
  return r;
}
