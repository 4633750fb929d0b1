// The sidebar search's query language: tokens, the expression it parses into, matching a note
// or tree entry, and the helpers the "Search filters" popover uses to read and rewrite filter
// terms inside the query text. Also the tag rules the front-end shares (normalising a typed tag,
// "under" a prefix, the tag's colour). Pure.

export type FilterKey = "tag" | "type" | "status" | "path";
export type NoteType = "memory" | "fact" | "decision" | "note" | "file";

export type FilterExpr =
  | { op: "and"; items: FilterExpr[] }
  | { op: "or"; items: FilterExpr[] }
  | { op: "not"; item: FilterExpr }
  | { op: "word"; text: string }
  | { op: "field"; key: FilterKey; values: string[] };

export type FilterToken = { text: string; start: number; end: number };
export type FilterSubject = { name: string; path: string; type: NoteType; tags: string[]; status: string | null };
export type FilterTerm = { key: FilterKey; values: string[]; negated: boolean; start: number; end: number };

const KEYS: Record<string, FilterKey> = { tag: "tag", tags: "tag", type: "type", is: "type", status: "status", path: "path", in: "path" };

const TYPES: Record<string, NoteType> = {
  memory: "memory", memories: "memory",
  fact: "fact", facts: "fact",
  decision: "decision", decisions: "decision", adr: "decision",
  note: "note", notes: "note",
  file: "file", files: "file", asset: "file", assets: "file",
};

export const TYPE_LIST: { type: NoteType; label: string }[] = [
  { type: "memory", label: "Memories" },
  { type: "fact", label: "Facts" },
  { type: "decision", label: "Decisions" },
  { type: "note", label: "Notes" },
  { type: "file", label: "Files" },
];

export const PALETTE = ["lime", "green", "teal", "cyan", "blue", "violet", "rose", "coral", "orange", "amber", "gray"] as const;
export type PaletteId = (typeof PALETTE)[number];

export function typeOfWord(value: string): NoteType | undefined {
  return Object.hasOwn(TYPES, value) ? TYPES[value] : undefined;
}

// The type of a tree entry or search hit from its folder kind.
export function typeOfFolder(folder: string): NoteType {
  switch (folder) {
    case "memory":
      return "memory";
    case "facts":
      return "fact";
    case "decisions":
      return "decision";
    case "assets":
      return "file";
    default:
      return "note";
  }
}

// --- Tokens and terms ------------------------------------------------------------------------

const isSpace = (c: string) => /\s/.test(c);

export function tokenizeFilterQuery(text: string): FilterToken[] {
  const out: FilterToken[] = [];
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (isSpace(c)) {
      i++;
      continue;
    }
    if (c === "(" || c === ")") {
      out.push({ text: c, start: i, end: i + 1 });
      i++;
      continue;
    }
    const start = i;
    while (i < text.length && !isSpace(text[i]) && text[i] !== "(" && text[i] !== ")") {
      if (text[i] === '"') {
        const close = text.indexOf('"', i + 1);
        i = close < 0 ? text.length : close + 1;
      } else i++;
    }
    out.push({ text: text.slice(start, i), start, end: i });
  }
  return out;
}

const noQuotes = (s: string) => s.replaceAll('"', "");

export function parseFilterTerm(text: string): FilterExpr | undefined {
  if (text === "#" || /^#(\p{L}|")/u.test(text)) {
    const value = noQuotes(text.slice(1)).toLowerCase();
    return value ? { op: "field", key: "tag", values: [value] } : undefined;
  }
  const m = /^([A-Za-z]+):([\s\S]*)$/.exec(text);
  if (m && Object.hasOwn(KEYS, m[1].toLowerCase())) {
    const values = noQuotes(m[2])
      .toLowerCase()
      .split(",")
      .map((v) => v.trim().replace(/^#/, ""))
      .filter((v) => v !== "");
    return values.length ? { op: "field", key: KEYS[m[1].toLowerCase()], values } : undefined;
  }
  const word = noQuotes(text).toLowerCase();
  return word ? { op: "word", text: word } : undefined;
}

const isOr = (t: FilterToken | undefined) => t !== undefined && (t.text === "OR" || t.text === "|");
const isNot = (t: FilterToken | undefined) => t !== undefined && (t.text === "NOT" || t.text === "-");

// --- The grammar -----------------------------------------------------------------------------

function join(op: "and" | "or", items: FilterExpr[]): FilterExpr | undefined {
  if (items.length === 0) return undefined;
  return items.length === 1 ? items[0] : { op, items };
}

export function parseFilterQuery(text: string): FilterExpr | undefined {
  const tokens = tokenizeFilterQuery(text);
  let at = 0;

  const unary = (): FilterExpr | undefined => {
    const t = tokens[at];
    if (isNot(t)) {
      at++;
      const next = tokens[at];
      if (!next || next.text === ")" || isOr(next)) return undefined;
      const item = unary();
      return item ? { op: "not", item } : undefined;
    }
    if (t.text === "(") {
      at++;
      const inner = orExpr();
      if (tokens[at]?.text === ")") at++;
      return inner;
    }
    at++;
    if (t.text.length > 1 && t.text.startsWith("-")) {
      const item = parseFilterTerm(t.text.slice(1));
      return item ? { op: "not", item } : undefined;
    }
    return parseFilterTerm(t.text);
  };

  const andSeq = (): FilterExpr | undefined => {
    const items: FilterExpr[] = [];
    while (at < tokens.length && tokens[at].text !== ")" && !isOr(tokens[at])) {
      const e = unary();
      if (e) items.push(e);
    }
    return join("and", items);
  };

  const orExpr = (): FilterExpr | undefined => {
    const parts: FilterExpr[] = [];
    const first = andSeq();
    if (first) parts.push(first);
    while (isOr(tokens[at])) {
      at++;
      const e = andSeq();
      if (e) parts.push(e);
    }
    return join("or", parts);
  };

  const parts: FilterExpr[] = [];
  while (at < tokens.length) {
    if (tokens[at].text === ")") {
      at++;
      continue;
    }
    const e = orExpr();
    if (e) parts.push(e);
  }
  return join("and", parts);
}

// --- Using an expression ---------------------------------------------------------------------

export function filterHasFields(expr: FilterExpr | undefined): boolean {
  if (!expr) return false;
  switch (expr.op) {
    case "and":
    case "or":
      return expr.items.some(filterHasFields);
    case "not":
      return filterHasFields(expr.item);
    case "word":
      return false;
    case "field":
      return true;
  }
}

export function filterMatches(expr: FilterExpr, s: FilterSubject): boolean {
  switch (expr.op) {
    case "and":
      return expr.items.every((e) => filterMatches(e, s));
    case "or":
      return expr.items.some((e) => filterMatches(e, s));
    case "not":
      return !filterMatches(expr.item, s);
    case "word":
      return s.name.includes(expr.text);
    case "field":
      return expr.values.some((v) => {
        switch (expr.key) {
          case "tag":
            return s.tags.some((t) => tagUnder(t, v));
          case "type":
            return typeOfWord(v) === s.type;
          case "status":
            return s.status !== null && s.status.toLowerCase() === v;
          case "path":
            return s.path.toLowerCase().includes(v);
        }
      });
  }
}

export function filterWords(expr: FilterExpr | undefined): string {
  if (!expr) return "";
  switch (expr.op) {
    case "and":
    case "or":
      return expr.items.map(filterWords).filter((w) => w !== "").join(" ");
    case "word":
      return expr.text;
    default:
      return "";
  }
}

export function filterFieldsOnly(expr: FilterExpr | undefined): FilterExpr | undefined {
  if (!expr) return undefined;
  switch (expr.op) {
    case "and":
    case "or":
      return join(expr.op, expr.items.map(filterFieldsOnly).filter((e): e is FilterExpr => e !== undefined));
    case "not": {
      const item = filterFieldsOnly(expr.item);
      return item ? { op: "not", item } : undefined;
    }
    case "word":
      return undefined;
    case "field":
      return expr;
  }
}

// --- Reading and rewriting terms in the text ---------------------------------------------------

export function topLevelFilterTerms(text: string): FilterTerm[] {
  const tokens = tokenizeFilterQuery(text);
  const out: FilterTerm[] = [];
  let depth = 0;
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i];
    if (t.text === "(") {
      depth++;
      continue;
    }
    if (t.text === ")") {
      depth = Math.max(0, depth - 1);
      continue;
    }
    if (depth > 0 || isOr(t)) continue;
    let first = i;
    let negated = false;
    let body = t.text;
    let termAt = i;
    if (t.text === "NOT" && tokens[i + 1]) {
      if (tokens[i + 1].text === "(") continue;
      negated = true;
      termAt = i + 1;
      body = tokens[i + 1].text;
      i++;
    } else if (t.text.length > 1 && t.text.startsWith("-")) {
      negated = true;
      body = t.text.slice(1);
    }
    if (isOr(tokens[first - 1]) || isOr(tokens[termAt + 1])) continue;
    const term = parseFilterTerm(body);
    if (term?.op !== "field") continue;
    first = tokens[first].start;
    out.push({ key: term.key, values: term.values, negated, start: first, end: tokens[termAt].end });
  }
  return out;
}

export function removeSpans(text: string, spans: { start: number; end: number }[]): string {
  let out = text;
  for (const s of [...spans].sort((a, b) => b.start - a.start)) out = out.slice(0, s.start) + out.slice(s.end);
  return out.replace(/\s+/g, " ").trim();
}

export function appendTerm(text: string, term: string): string {
  return text === "" ? term : `${text} ${term}`;
}

export function checkedTypes(text: string): NoteType[] {
  const out: NoteType[] = [];
  for (const t of topLevelFilterTerms(text)) {
    if (t.key !== "type" || t.negated) continue;
    for (const v of t.values) {
      const type = typeOfWord(v);
      if (type && !out.includes(type)) out.push(type);
    }
  }
  return out;
}

export function setTypes(text: string, types: NoteType[]): string {
  const rest = removeSpans(text, topLevelFilterTerms(text).filter((t) => t.key === "type" && !t.negated));
  return types.length ? appendTerm(rest, `type:${types.join(",")}`) : rest;
}

export function tagState(text: string, tag: string): "in" | "out" | undefined {
  const lower = tag.toLowerCase();
  const t = topLevelFilterTerms(text).find((x) => x.key === "tag" && x.values.length === 1 && x.values[0] === lower);
  return t ? (t.negated ? "out" : "in") : undefined;
}

export function toggleTag(text: string, tag: string): string {
  const lower = tag.toLowerCase();
  const state = tagState(text, tag);
  const rest = removeSpans(text, topLevelFilterTerms(text).filter((x) => x.key === "tag" && x.values.length === 1 && x.values[0] === lower));
  if (state === undefined) return appendTerm(rest, `#${tag}`);
  if (state === "in") return appendTerm(rest, `-#${tag}`);
  return rest;
}

export function clearFilters(text: string): string {
  return removeSpans(text, topLevelFilterTerms(text).filter((t) => t.key === "type" || t.key === "tag"));
}

// --- Tags ------------------------------------------------------------------------------------

export function normalizeTag(text: string): string | undefined {
  const t = text
    .trim()
    .replace(/^#+/, "")
    .replace(/\s+/g, "-")
    .replace(/[^\p{L}\p{N}_/-]/gu, "")
    .replace(/^\/+|\/+$/g, "");
  return t === "" ? undefined : t;
}

export function tagUnder(tag: string, prefix: string): boolean {
  const t = tag.toLowerCase();
  const p = prefix.toLowerCase();
  return t === p || t.startsWith(p + "/");
}

export function fnv1a(text: string): number {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

// The colour map is the ordered map of tag prefixes to palette ids of the graph settings.
export function tagColour(tag: string, colours: [string, string][] = []): string {
  for (const [prefix, id] of colours) if (tagUnder(tag, prefix)) return id;
  const head = tag.toLowerCase().split("/")[0];
  return PALETTE[fnv1a(head) % 10];
}

export function tagStyle(tag: string, colours?: [string, string][]): Record<string, string> {
  return { "--tag-color": `var(--c-${tagColour(tag, colours)})` };
}
