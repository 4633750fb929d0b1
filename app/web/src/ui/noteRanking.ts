// The quick switcher's ranking, off the keystroke path: its field shows every key at once, while
// the notes are ranked in a worker (where the page can start one; else right after the key's
// frame), however many notes the cortex holds. One query is ranked at a time; a query typed
// meanwhile is ranked next, and the ones in between are skipped.
import { useEffect, useRef, useState } from "react";
import { rankNotes, type NoteCandidate, type RankedNote } from "../lib/fuzzy";

// A ranking and the query it is for.
export type Ranking = { query: string; ranked: RankedNote[] };

let shared: Worker | null | undefined;
function rankingWorker(): Worker | null {
  if (shared === undefined) {
    try {
      shared = typeof Worker === "undefined" ? null : new Worker(new URL("./noteRanking.worker.ts", import.meta.url), { type: "module" });
    } catch {
      shared = null;
    }
  }
  return shared;
}

let lastId = 0;
// The candidates the worker holds.
let sent: NoteCandidate[] | null = null;

class Ranker {
  private busy = 0;
  private next: { query: string; recent: string[] } | null = null;

  constructor(
    private worker: Worker,
    private done: (r: Ranking) => void,
  ) {
    worker.addEventListener("message", this.onResult);
  }

  rank(candidates: NoteCandidate[], query: string, recent: string[]) {
    if (candidates !== sent) {
      sent = candidates;
      this.worker.postMessage({ candidates });
    }
    this.next = { query, recent };
    this.pump();
  }

  stop() {
    this.worker.removeEventListener("message", this.onResult);
    this.next = null;
  }

  private pump() {
    if (this.busy || !this.next) return;
    const { query, recent } = this.next;
    this.next = null;
    this.busy = ++lastId;
    this.worker.postMessage({ id: this.busy, query, recent });
  }

  private onResult = (e: MessageEvent) => {
    if (e.data.id !== this.busy) return;
    this.busy = 0;
    this.done({ query: e.data.query, ranked: e.data.ranked });
    this.pump();
  };
}

export function useNoteRanking(candidates: NoteCandidate[], query: string, recent: string[]): Ranking | null {
  const [ranking, setRanking] = useState<Ranking | null>(null);
  const ranker = useRef<Ranker | null>(null);
  useEffect(() => {
    const worker = rankingWorker();
    if (!worker) return;
    const r = new Ranker(worker, setRanking);
    ranker.current = r;
    return () => {
      r.stop();
      ranker.current = null;
    };
  }, []);
  useEffect(() => {
    if (ranker.current) return ranker.current.rank(candidates, query, recent);
    const later = setTimeout(() => setRanking({ query, ranked: rankNotes(candidates, query, recent) }), 0);
    return () => clearTimeout(later);
  }, [candidates, query, recent]);
  return ranking;
}
