// Version order and the choice of release notes that "What's new" shows. Pure.

export type NoteItem = { scope: string | null; text: string };
export type Release = { version: string; date: string; features: NoteItem[]; fixes: NoteItem[]; perf: NoteItem[] };

function parse(v: string): { nums: number[]; pre: string | undefined } {
  const s = v.startsWith("v") ? v.slice(1) : v;
  const dash = s.indexOf("-");
  const numeric = dash < 0 ? s : s.slice(0, dash);
  const pre = dash < 0 ? undefined : s.slice(dash + 1);
  const nums = numeric.split(".").map((p) => (/^\d+$/.test(p) ? Number(p) : 0));
  return { nums, pre };
}

const natural = new Intl.Collator("en", { numeric: true });

// Sign of a - b: -1, 0 or 1.
export function compareVersions(a: string, b: string): number {
  const x = parse(a);
  const y = parse(b);
  for (let i = 0; i < 3; i++) {
    const d = (x.nums[i] ?? 0) - (y.nums[i] ?? 0);
    if (d !== 0) return Math.sign(d);
  }
  if (x.pre === y.pre) return 0;
  if (x.pre === undefined) return 1;
  if (y.pre === undefined) return -1;
  return Math.sign(natural.compare(x.pre, y.pre));
}

function hasItems(r: Release): boolean {
  return r.features.length + r.fixes.length + r.perf.length > 0;
}

export function versionsToShow(notes: Release[], since: string | null, running: string): Release[] {
  return notes.filter(
    (r) =>
      compareVersions(r.version, running) <= 0 &&
      (since === null || compareVersions(r.version, since) > 0) &&
      hasItems(r),
  );
}

export function previousVersion(notes: Release[], running: string): string | null {
  return notes.find((r) => compareVersions(r.version, running) < 0)?.version ?? null;
}

export type AutoOpen = { record: string } | { show: Release[] } | null;

// What the automatic opening does at start: record the running version as seen, show some
// releases, or nothing.
export function autoOpen(notes: Release[], running: string, lastSeen: string | null, firstRun: boolean): AutoOpen {
  if (firstRun) return { record: running };
  if (lastSeen !== null && compareVersions(lastSeen, running) >= 0) return null;
  const show = versionsToShow(notes, lastSeen ?? previousVersion(notes, running), running);
  return show.length === 0 ? { record: running } : { show };
}

// On demand: since the given version, else since the previous one; empty results are shown too.
export function onDemand(notes: Release[], running: string, since: string | null): Release[] {
  return versionsToShow(notes, since ?? previousVersion(notes, running), running);
}

// An item's text as shown: first letter upper-cased unless the first word is a name
// (a file, path or identifier).
export function itemText(text: string): string {
  const first = text.split(/\s/)[0];
  if (/[-_./]/.test(first)) return text;
  return text.charAt(0).toUpperCase() + text.slice(1);
}
