// The note ranking of the quick switcher and link completion, off the window's thread: the
// candidates arrive once per change of the cortex's notes, then each query is ranked against the
// latest of them.
import { rankNotes, type NoteCandidate } from "../lib/fuzzy";

let candidates: NoteCandidate[] = [];

self.onmessage = (e: MessageEvent) => {
  const m = e.data;
  if (m.candidates) {
    candidates = m.candidates;
    return;
  }
  self.postMessage({ id: m.id, ranked: rankNotes(candidates, m.query, m.recent, m.limit) });
};
