// The growth ("budding") plan of the memory graph: when each note buds in, and when and from which
// end each link grows. The first graph grows component by component from its busiest notes;
// notes added later bud in one after another. Pure.
import { h } from "./model";

export const LONG_AGO = -1e4;

export type Growth = {
  born: Float64Array; // per note: when it buds in, LONG_AGO when long born
  linkStart: Float64Array; // per link
  linkDuration: Float64Array;
  fromSource: Uint8Array; // 1 when the link grows from its source end
  end: number | null; // when the last growth ends
};

// `previous` holds the ids of the previous graph (null for the first one) with their births.
export function planGrowth(
  ids: string[],
  degree: number[],
  links: number[],
  now: number,
  previous: Map<string, number> | null,
): Growth {
  const n = ids.length;
  const born = new Float64Array(n).fill(LONG_AGO);
  if (previous === null) {
    const t0 = now + 0.1;
    const adj: number[][] = Array.from({ length: n }, () => []);
    for (let k = 0; k < links.length; k += 2) {
      adj[links[k]].push(links[k + 1]);
      adj[links[k + 1]].push(links[k]);
    }
    const order = Array.from({ length: n }, (_, i) => i).sort((a, b) => degree[b] - degree[a] || a - b);
    const done = new Uint8Array(n);
    const spread = 1.8 * Math.min(Math.max(Math.sqrt(n / 300), 0.25), 1);
    let component = 0;
    for (const start of order) {
      if (done[start]) continue;
      if (!adj[start].length) {
        born[start] = t0 + 1.8 * h(ids[start] + "s");
        done[start] = 1;
        continue;
      }
      const offset = Math.min(0.05 * component++, 0.5);
      const queue = [start];
      done[start] = 1;
      for (let j = 0; j < queue.length; j++) {
        const i = queue[j];
        born[i] = t0 + offset + (spread * j) / n + 0.05 * h(ids[i] + "b");
        for (const k of adj[i]) if (!done[k]) (done[k] = 1), queue.push(k);
      }
    }
  } else {
    let k = 0;
    for (let i = 0; i < n; i++) {
      const was = previous.get(ids[i]);
      if (was !== undefined) born[i] = was;
      else born[i] = now + 0.25 + Math.min(0.03 * k++, 1.2);
    }
  }
  // Births older than 1.55 s are forgotten.
  for (let i = 0; i < n; i++) if (born[i] !== LONG_AGO && now - born[i] > 1.55) born[i] = LONG_AGO;
  const m = links.length >> 1;
  const linkStart = new Float64Array(m).fill(LONG_AGO);
  const linkDuration = new Float64Array(m);
  const fromSource = new Uint8Array(m).fill(1);
  let latest: number | null = null;
  for (let i = 0; i < n; i++) if (born[i] !== LONG_AGO) latest = Math.max(latest ?? -Infinity, born[i]);
  for (let k = 0; k < m; k++) {
    const a = born[links[2 * k]];
    const b = born[links[2 * k + 1]];
    if (a === LONG_AGO && b === LONG_AGO) continue;
    const L = Math.max(a, b);
    const E = Math.min(a, b);
    const start = E === LONG_AGO ? L - 0.35 : Math.min(E + 0.165, L - 0.12);
    linkStart[k] = start;
    linkDuration[k] = Math.max(L - start, 0.12);
    fromSource[k] = a <= b ? 1 : 0;
  }
  return { born, linkStart, linkDuration, fromSource, end: latest === null ? null : latest + 0.75 };
}
