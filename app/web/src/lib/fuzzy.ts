// The one fuzzy matcher behind the quick switcher, the command palette and every other picker,
// and the two rankings built on it. Pure: no React, no storage.

export type Match = { score: number; marks: number[] };

const BOUNDARY_BEFORE = new Set([..." \t\n\r\f\v-_/.,:;()[]'\"#"]);

export function terms(query: string): string[] {
  return query.toLowerCase().split(/\s+/).filter((t) => t.length > 0);
}

// Lower-cases unit by unit so that positions in the result are positions in the text.
function lowerUnits(text: string): string {
  let out = "";
  for (const unit of text.split("")) {
    const lower = unit.toLowerCase();
    out += lower.length === 1 ? lower : unit;
  }
  return out;
}

function isUpper(c: string): boolean {
  return c !== c.toLowerCase() && c === c.toUpperCase();
}

function isLower(c: string): boolean {
  return c !== c.toUpperCase() && c === c.toLowerCase();
}

function boundaryBonus(text: string, i: number): number {
  if (i === 0) return 8;
  const before = text[i - 1];
  if (BOUNDARY_BEFORE.has(before) || /\s/.test(before)) return 6;
  if (isUpper(text[i]) && isLower(before)) return 6;
  return 0;
}

function isBoundary(text: string, i: number): boolean {
  return boundaryBonus(text, i) > 0;
}

// Aligns a term from one start; null when a later character cannot be placed.
function align(text: string, lower: string, term: string, start: number): Match | null {
  let score = 1 + boundaryBonus(text, start);
  const marks = [start];
  let prev = start;
  for (let k = 1; k < term.length; k++) {
    const c = term[k];
    let pos = -1;
    if (lower[prev + 1] === c) {
      pos = prev + 1;
    } else {
      let first = -1;
      for (let j = lower.indexOf(c, prev + 1); j !== -1; j = lower.indexOf(c, j + 1)) {
        if (first === -1) first = j;
        if (isBoundary(text, j)) {
          pos = j;
          break;
        }
      }
      if (pos === -1) pos = first;
    }
    if (pos === -1) return null;
    score += 1 + (pos === prev + 1 ? 5 : -0.2 * Math.min(10, pos - prev - 1)) + boundaryBonus(text, pos);
    marks.push(pos);
    prev = pos;
  }
  score -= 0.15 * Math.min(20, start);
  return { score, marks };
}

function matchTerm(text: string, lower: string, term: string): Match | null {
  let best: Match | null = null;
  let from = 0;
  for (let tries = 0; tries < 8; tries++) {
    const start = lower.indexOf(term[0], from);
    if (start === -1) break;
    // A failed start does not end the search: jumping to a word boundary can skip letters the
    // rest of the term needs ("heading" from the "h" of "the heading at"), while a later start
    // still holds the whole term.
    const m = align(text, lower, term, start);
    if (m && (!best || m.score > best.score)) best = m;
    from = start + 1;
  }
  return best;
}

// Matches a query against a text: null when some term does not match.
export function fuzzyMatch(query: string, text: string): Match | null {
  const ts = terms(query);
  if (ts.length === 0) return { score: 0, marks: [] };
  const lower = lowerUnits(text);
  let score = -0.02 * text.length;
  let marks: number[] = [];
  for (const t of ts) {
    const m = matchTerm(text, lower, t);
    if (!m) return null;
    score += m.score;
    marks = marks.concat(m.marks);
  }
  if (lower === ts.join(" ")) score += 20;
  if (ts.length > 1) marks = [...new Set(marks)].sort((a, b) => a - b);
  return { score, marks };
}

const collator = new Intl.Collator();

export type NoteCandidate = { path: string; title: string; aliases: string[]; status?: string | null };

export type RankedNote = {
  note: NoteCandidate;
  score: number;
  // The query is the whole title or file name: such a note comes first, whatever the scores.
  exact?: boolean;
  titleMarks: number[];
  alias?: { text: string; marks: number[] };
  pathMarks?: number[];
};

const ENDED = new Set(["retired", "superseded", "deprecated"]);

export function isEnded(status: string | null | undefined): boolean {
  return status != null && ENDED.has(status);
}

function withoutMd(path: string): string {
  return path.endsWith(".md") ? path.slice(0, -3) : path;
}

function recentBonus(index: number, count: number, weight: number): number {
  return index < 0 ? 0 : weight * (1 - index / count);
}

export function rankNotes(candidates: NoteCandidate[], query: string, recent: string[], limit = 100): RankedNote[] {
  if (terms(query).length === 0) {
    const byPath = new Map(candidates.map((c) => [c.path, c]));
    const first: NoteCandidate[] = [];
    const taken = new Set<string>();
    for (const p of recent) {
      const c = byPath.get(p);
      if (c && !taken.has(p)) {
        first.push(c);
        taken.add(p);
      }
    }
    const rest = candidates
      .filter((c) => !taken.has(c.path))
      .sort((a, b) => Number(isEnded(a.status)) - Number(isEnded(b.status)) || collator.compare(a.title, b.title));
    return first.concat(rest).slice(0, limit).map((note) => ({ note, score: 0, titleMarks: [] }));
  }
  const out: RankedNote[] = [];
  const whole = terms(query).join(" ");
  for (const note of candidates) {
    const title = fuzzyMatch(query, note.title);
    let score = title ? title.score : -Infinity;
    let alias: RankedNote["alias"];
    for (const a of note.aliases) {
      const m = fuzzyMatch(query, a);
      if (m && m.score * 0.9 > score) {
        score = m.score * 0.9;
        alias = { text: a, marks: m.marks };
      }
    }
    let pathMarks: number[] | undefined;
    const path = fuzzyMatch(query, withoutMd(note.path));
    if (path && path.score * 0.7 > score) {
      score = path.score * 0.7;
      pathMarks = path.marks;
      alias = undefined;
    }
    if (score === -Infinity) continue;
    score += recentBonus(recent.indexOf(note.path), recent.length, 3);
    if (isEnded(note.status)) score -= 2;
    const name = note.path.slice(note.path.lastIndexOf("/") + 1);
    const exact = [note.title, withoutMd(name)].some((t) => terms(t).join(" ") === whole);
    out.push({ note, score, exact, titleMarks: title ? title.marks : [], alias, pathMarks });
  }
  out.sort((a, b) => Number(!!b.exact) - Number(!!a.exact) || b.score - a.score || collator.compare(a.note.title, b.note.title));
  return out.slice(0, limit);
}

export type PaletteEntry = { category: string; title: string };

export type RankedCommand<C> = { command: C; score: number; titleMarks: number[]; recent: boolean };

export function rankCommands<C extends PaletteEntry & { id: string }>(
  commands: C[],
  query: string,
  recent: string[],
): RankedCommand<C>[] {
  const recentSet = new Set(recent);
  if (terms(query).length === 0) {
    const byId = new Map(commands.map((c) => [c.id, c]));
    const first = recent.map((id) => byId.get(id)).filter((c): c is C => c !== undefined);
    const rest = commands.filter((c) => !recentSet.has(c.id));
    return first.concat(rest).map((command) => ({ command, score: 0, titleMarks: [], recent: recentSet.has(command.id) }));
  }
  const out: RankedCommand<C>[] = [];
  for (const command of commands) {
    const prefix = `${command.category}: `;
    const m = fuzzyMatch(query, prefix + command.title);
    if (!m) continue;
    const score = m.score + recentBonus(recent.indexOf(command.id), recent.length, 2);
    const titleMarks = m.marks.filter((i) => i >= prefix.length).map((i) => i - prefix.length);
    out.push({ command, score, titleMarks, recent: recentSet.has(command.id) });
  }
  // Array.prototype.sort is stable, so equal scores keep registry order.
  out.sort((a, b) => b.score - a.score);
  return out;
}
