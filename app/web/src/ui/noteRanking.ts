// Note ranking off the keystroke path, for the quick switcher and link completion: the notes are
// ranked in a worker (where the page can start one; else right after the key's frame), however
// many notes the cortex holds, so a field shows every key at once. Each user ranks in a lane of
// its own: one query at a time, a query typed meanwhile ranked next, the ones in between skipped.
import { startTransition, useEffect, useRef, useState } from "react";
import { recordTiming } from "../dev/devtools";
import { rankNotes, type NoteCandidate, type RankedNote } from "../lib/fuzzy";
import type { CatalogNote } from "../lib/links";
import { displayTitle } from "../lib/displayTitle";

// A ranking, the query and the candidates it is for, and how long ranking it took (in
// milliseconds, waiting behind an earlier query not counted).
export type Ranking = { query: string; candidates: NoteCandidate[]; ranked: RankedNote[]; took: number };

// The catalog's notes with their titles as shown (ranked and displayed by the titles people
// read), made once per catalog: a query does not walk every note again, and the worker is sent
// the notes only when they changed.
let shown: { from: CatalogNote[]; candidates: NoteCandidate[] } | undefined;
export function shownCandidates(notes: CatalogNote[]): NoteCandidate[] {
  if (shown?.from !== notes) shown = { from: notes, candidates: notes.map((n) => ({ ...n, title: displayTitle(n.title, n.path) })) };
  return shown.candidates;
}

let shared: Worker | null | undefined;
function rankingWorker(): Worker | null {
  if (shared === undefined) {
    try {
      shared = typeof Worker === "undefined" ? null : new Worker(new URL("./noteRanking.worker.ts", import.meta.url), { type: "module" });
    } catch {
      shared = null;
    }
    shared?.addEventListener("message", (e: MessageEvent) => {
      const done = waiting.get(e.data.id);
      waiting.delete(e.data.id);
      done?.(e.data.ranked);
    });
  }
  return shared;
}

let lastId = 0;
// The rankings asked of the worker and not answered yet, by number.
const waiting = new Map<number, (ranked: RankedNote[]) => void>();
// The candidates the worker holds.
let sent: NoteCandidate[] | null = null;

type Job = { candidates: NoteCandidate[]; query: string; recent: string[]; limit: number; done: (r: Ranking | null) => void };

// One user's queries: at most one in the worker, the latest one waiting behind it.
export class RankingLane {
  private busy = false;
  private next: Job | null = null;

  // The ranking of `query`, or null when a later query took its place before it was ranked.
  rank(candidates: NoteCandidate[], query: string, recent: string[], limit = 100): Promise<Ranking | null> {
    return new Promise((done) => {
      this.next?.done(null);
      this.next = { candidates, query, recent, limit, done };
      this.pump();
    });
  }

  stop() {
    this.next?.done(null);
    this.next = null;
  }

  private pump() {
    if (this.busy || !this.next) return;
    const job = this.next;
    this.next = null;
    this.busy = true;
    const started = performance.now();
    const finish = (ranked: RankedNote[]) => {
      this.busy = false;
      job.done({ query: job.query, candidates: job.candidates, ranked, took: performance.now() - started });
      this.pump();
    };
    const worker = rankingWorker();
    if (!worker) {
      setTimeout(() => finish(rankNotes(job.candidates, job.query, job.recent, job.limit)), 0);
      return;
    }
    if (job.candidates !== sent) {
      sent = job.candidates;
      worker.postMessage({ candidates: job.candidates });
    }
    const id = ++lastId;
    waiting.set(id, finish);
    worker.postMessage({ id, query: job.query, recent: job.recent, limit: job.limit });
  }
}

// The latest ranking of the query (null before the first). A ranking that comes back after a
// later key is not shown: the later query's comes next, and drawing the list anew in between
// would share the next key's frame with it.
export function useNoteRanking(candidates: NoteCandidate[], query: string, recent: string[]): Ranking | null {
  const [ranking, setRanking] = useState<Ranking | null>(null);
  const lane = useRef<RankingLane | null>(null);
  const latest = useRef(query);
  latest.current = query;
  useEffect(() => {
    const l = new RankingLane();
    lane.current = l;
    return () => {
      l.stop();
      lane.current = null;
    };
  }, []);
  useEffect(() => {
    // A list drawn anew yields to the keys typed meanwhile.
    void lane.current?.rank(candidates, query, recent).then((r) => {
      if (!r) return;
      recordTiming("switcher", r.took, candidates.length);
      if (r.query !== latest.current) return;
      startTransition(() => setRanking(r));
    });
  }, [candidates, query, recent]);
  return ranking;
}
