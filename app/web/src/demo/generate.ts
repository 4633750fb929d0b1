// Generated data of the demo: a large graph for profiling and an agents' usage report.
import type * as R from "../bridge/native";

function mulberry32(seed: number): () => number {
  let a = seed;
  return () => {
    a |= 0;
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const TOPICS = [
  ["search", "index", "ranking", "query"], ["graph", "layout", "force", "cluster"], ["editor", "preview", "markdown", "links"],
  ["agent", "session", "memory", "hooks"], ["release", "update", "installer", "version"], ["theme", "colour", "type", "motion"],
  ["terminal", "shell", "pane", "output"], ["dictation", "speech", "model", "audio"], ["host", "token", "loopback", "events"],
  ["fact", "review", "source", "claim"], ["decision", "supersede", "record", "status"], ["chat", "answer", "citation", "trace"],
];
const SUFFIX = ["notes", "plan", "ideas", "log", "review", "sketch"];
const TAGS = TOPICS.map((t) => t[0]);
const FOLDERS: [R.Folder, number][] = [["memory", 3], ["user", 2], ["decisions", 1], ["facts", 1]];

type Generated = R.Graph & { search(query: string): R.SearchHit[] };
const cache = new Map<number, Generated>();

export function generatedGraph(n: number): Generated {
  const hit = cache.get(n);
  if (hit) return hit;
  const rand = mulberry32(7);
  const pick = <T,>(list: T[]) => list[Math.floor(rand() * list.length)];
  const clusters: number[][] = [];
  // Per cluster, its members that a link reaches already: most new links go to them, so each
  // cluster grows hubs.
  const reached: number[][] = [];
  const clusterCount = Math.max(12, Math.round(n / 110));
  const nodes: R.GraphNode[] = [];
  const edges: R.GraphEdge[] = [];
  // Generated note i is nodes[at[i]] (assets come in between); `hub` marks those reached.
  const at: number[] = [];
  const hub = new Uint8Array(n);
  const link = (a: number, b: number) => {
    edges.push({ source: nodes[a].id, target: nodes[b].id });
    nodes[a].degree++;
    nodes[b].degree++;
  };
  let nextAsset = 23 + Math.floor(rand() * 20);
  let assetsMade = 0;
  for (let i = 0; i < n; i++) {
    const c = i < clusterCount ? (reached.push([]), clusters.push([]) - 1) : Math.floor(rand() * clusters.length);
    const words = TOPICS[c % TOPICS.length];
    const total = FOLDERS.reduce((s, [, w]) => s + w, 0);
    let r = rand() * total;
    const folder = FOLDERS.find(([, w]) => (r -= w) < 0)?.[0] ?? "user";
    const title = `${pick(words)} ${pick(words)} ${pick(SUFFIX)}`;
    // Most notes carry their topic's tag, some a second one of any topic.
    const tags = rand() < 0.8 ? [words[0]] : [];
    const other = rand() < 0.15 ? pick(TAGS) : null;
    if (other && !tags.includes(other)) tags.push(other);
    at.push(nodes.length);
    nodes.push({ id: `gen:${i}`, title, path: `generated/${i}.md`, folder, status: null, superseded_by: null, degree: 0, tags });
    const members = clusters[c];
    const hubs = reached[c];
    const linked = new Set<number>();
    const reach = (j: number) => {
      if (!hub[j]) hubs.push(j);
      hub[j] = 1;
    };
    // 2 to 4 distinct earlier members of the cluster; a draw that repeats one is drawn again.
    const want = Math.min(2 + Math.floor(rand() * 3), members.length);
    for (let tries = 0; linked.size < want && tries < 4 * want; tries++) {
      const target = rand() < 0.7 && hubs.length ? pick(hubs) : pick(members);
      if (linked.has(target)) continue;
      linked.add(target);
      link(at[i], at[target]);
      reach(target);
    }
    if (linked.size) reach(i);
    if (i >= clusterCount && rand() < 0.08) {
      const any = Math.floor(rand() * i);
      if (!linked.has(any)) link(at[i], at[any]);
    }
    members.push(i);
    if (i === nextAsset) {
      const sheet = ++assetsMade % 5 === 0;
      const path = sheet ? `assets/sheet-${i}.csv` : `assets/photo-${i}.svg`;
      nodes.push({ id: `asset:${path}`, title: path.slice(7), path, folder: "assets", status: null, superseded_by: null, degree: 0, tags: [] });
      link(at[i], nodes.length - 1);
      nextAsset += 23 + Math.floor(rand() * 20);
    }
  }
  const search = (query: string): R.SearchHit[] => {
    const words = query.toLowerCase().split(/\W+/).filter((w) => w.length > 2);
    if (!words.length) return [];
    const scored = nodes
      .map((node) => {
        const mine = node.title.toLowerCase().split(/\W+/);
        const s = words.filter((w) => mine.some((m) => m.startsWith(w) || w.startsWith(m))).length;
        return { node, score: s ? s + 0.3 * Math.log(1 + node.degree) : 0 };
      })
      .filter((x) => x.score > 0)
      .sort((a, b) => b.score - a.score);
    const best = scored[0]?.score ?? 1;
    return scored.map(({ node, score }) => ({
      note_id: node.id, path: node.path, title: node.title, folder: node.folder, status: null, heading_path: node.title,
      snippet: node.title, score, relevance: score / best, breakdown: { keyword: score, semantic: 0, boost: 0 },
    }));
  };
  const g = { nodes, edges, search };
  cache.set(n, g);
  return g;
}

const AGENTS: [string, number][] = [["claude-code", 8], ["codex", 3], ["cursor", 2], ["ask", 1]];
const TOOLS = ["search_memory", "wake_up", "get_note", "write_memory", "record_decision", "add_fact", "list_recent"];

// The demo's agents have used the cortex since this many days before today.
const HISTORY_DAYS = 120;

type Call = { stamp: string; agent: string; tool: string; hour: number; failed: boolean };

// One day's calls, the same whichever report asks for them; none after `now` nor before the
// history begins.
function callsOn(day: Date, now: Date, called: boolean): Call[] {
  const offset = Math.round((Date.UTC(now.getFullYear(), now.getMonth(), now.getDate()) - Date.UTC(day.getFullYear(), day.getMonth(), day.getDate())) / 86_400_000);
  if (!called || offset < 0 || offset >= HISTORY_DAYS) return [];
  const rand = mulberry32(day.getFullYear() * 10_000 + (day.getMonth() + 1) * 100 + day.getDate());
  const weighted = <T,>(list: [T, number][]) => {
    let r = rand() * list.reduce((s, [, w]) => s + w, 0);
    return list.find(([, w]) => (r -= w) < 0)![0];
  };
  const toolWeights = TOOLS.map((t, i) => [t, TOOLS.length - i] as [string, number]);
  const weekend = day.getDay() === 0 || day.getDay() === 6;
  if (rand() < (weekend ? 0.6 : 0.12)) return [];
  const count = Math.floor((weekend ? 8 : 30) * (0.5 + rand()));
  const calls: Call[] = [];
  for (let c = 0; c < count; c++) {
    const agent = weighted(AGENTS);
    const tool = weighted(toolWeights);
    const hour = 8 + Math.floor(rand() * 12);
    const at = new Date(day.getFullYear(), day.getMonth(), day.getDate(), hour, Math.floor(rand() * 60));
    const failed = rand() < 0.01;
    if (at.getTime() <= now.getTime()) calls.push({ stamp: at.toISOString().replace(/\.\d{3}Z$/, "Z"), agent, tool, hour, failed });
  }
  return calls.sort((a, b) => (a.stamp < b.stamp ? -1 : 1));
}

// The report of the last `days` days; with `called` false, of a cortex no agent ever called.
export function generatedUsage(days: number, now: Date, called = true): R.UsageReport {
  const day = (offset: number) => new Date(now.getFullYear(), now.getMonth(), now.getDate() - offset);
  const iso = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  const agentCounts = new Map(AGENTS.map(([a]) => [a, { calls: 0, failed: 0, last: null as string | null }]));
  const toolCounts = new Map(TOOLS.map((t) => [t, { calls: 0, failed: 0, last: null as string | null }]));
  const hours = new Array(24).fill(0);
  const daily: R.UsageDay[] = [];
  let total = 0;
  let failed = 0;
  let last = null as string | null;
  for (let o = days - 1; o >= 0; o--) {
    const d = day(o);
    const calls = callsOn(d, now, called);
    const perAgent = AGENTS.map(() => 0);
    for (const call of calls) {
      perAgent[AGENTS.findIndex(([a]) => a === call.agent)]++;
      hours[call.hour]++;
      for (const rec of [agentCounts.get(call.agent)!, toolCounts.get(call.tool)!]) {
        rec.calls++;
        if (call.failed) rec.failed++;
        rec.last = call.stamp;
      }
      if (call.failed) failed++;
      last = call.stamp;
    }
    total += calls.length;
    daily.push({ date: iso(d), calls: calls.length, agents: perAgent });
  }
  let first = null as string | null;
  for (let o = HISTORY_DAYS - 1; o >= 0 && !first; o--) first = callsOn(day(o), now, called)[0]?.stamp ?? null;
  let longest = 0;
  let run = 0;
  for (const d of daily) {
    run = d.calls ? run + 1 : 0;
    longest = Math.max(longest, run);
  }
  let current = 0;
  const back = [...daily].reverse();
  const startAt = back[0]?.calls ? 0 : 1;
  for (let i = startAt; i < back.length && back[i].calls; i++) current++;
  const list = (m: Map<string, { calls: number; failed: number; last: string | null }>) =>
    [...m].map(([name, r]) => ({ name, ...r })).filter((r) => r.calls).sort((a, b) => b.calls - a.calls || (a.name < b.name ? -1 : 1));
  const agentsList = list(agentCounts);
  return {
    days,
    since: daily[0]?.date ?? iso(now),
    total,
    failed,
    first_call: first,
    last_call: last,
    agents: agentsList,
    tools: list(toolCounts),
    daily: daily.map((d) => ({ ...d, agents: agentsList.map((a) => d.agents[AGENTS.findIndex(([x]) => x === a.name)]) })),
    hours,
    active_days: daily.filter((d) => d.calls).length,
    current_streak: current,
    longest_streak: longest,
  };
}
