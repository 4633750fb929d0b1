// A note's YAML front matter as the editor sees it: the block's place in the text, its fields
// read one by one (scalars, lists in either style, and anything else kept raw), and the small
// writer whose edits are plain text changes of single fields, so the rest of the block keeps its
// exact text. Also the property types, their conversions and the key tables of the properties
// panel. Pure.

export type FrontMatterValue =
  | { kind: "scalar"; text: string; quoted: boolean }
  | { kind: "list"; items: string[]; style: "block" | "flow" }
  | { kind: "raw"; text: string };

export type FrontMatterField = { key: string; value: FrontMatterValue; from: number; to: number };

export type FrontMatter = {
  contentFrom: number;
  closeFrom: number;
  end: number;
  fields: FrontMatterField[];
  newline: "\n" | "\r\n";
};

export type TextChange = { from: number; to: number; insert: string };

// The editor reads the block from the start of the document only.
export const FRONT_MATTER_WINDOW = 65_536;

const KEY_LINE = /^([A-Za-z_][A-Za-z0-9_-]*)[ \t]*:(.*)$/;

// Lines of a text with their start and end (end after the line break).
function lines(text: string, from: number): { text: string; start: number; end: number }[] {
  const out: { text: string; start: number; end: number }[] = [];
  let at = from;
  while (at < text.length) {
    const nl = text.indexOf("\n", at);
    const end = nl < 0 ? text.length : nl + 1;
    out.push({ text: text.slice(at, nl < 0 ? text.length : nl).replace(/\r$/, ""), start: at, end });
    at = end;
  }
  return out;
}

export function readFrontMatter(text: string): FrontMatter | undefined {
  const open = /^---(\r?\n)/.exec(text);
  if (!open) return undefined;
  const newline = open[1] === "\r\n" ? "\r\n" : "\n";
  const contentFrom = open[0].length;
  const all = lines(text, contentFrom);
  const close = all.findIndex((l) => l.text === "---" || l.text === "...");
  if (close < 0) return undefined;
  const body = all.slice(0, close);
  const fields: FrontMatterField[] = [];
  for (let i = 0; i < body.length; i++) {
    const m = KEY_LINE.exec(body[i].text);
    if (!m) continue;
    // A flow collection or a quoted scalar may go on over lines at any indent; its lines are
    // part of this value, however much they look like keys.
    const open: OpenValue = { depth: 0, quote: "", tokenStart: true };
    let j = i + 1;
    const own = pastProperties(m[2]);
    if (OPENS.test(own)) scanOpen(own, open);
    else if (removeComment(own) === "") {
      // Or begin on the next line that holds something, when that is indented (behind an anchor
      // or tag there too).
      let k = j;
      while (k < body.length && removeComment(body[k].text) === "") k++;
      const next = k < body.length && /^[ \t]/.test(body[k].text) ? pastProperties(body[k].text) : "";
      if (OPENS.test(next)) {
        scanOpen(next, open);
        j = k + 1;
      }
    }
    while (j < body.length && (open.depth > 0 || open.quote !== "")) scanOpen(body[j++].text, open);
    while (j < body.length && /^[ \t-]/.test(body[j].text)) j++;
    const continuation = body.slice(i + 1, j).map((l) => l.text);
    fields.push({ key: m[1], value: classify(m[2].trim(), continuation), from: body[i].start, to: body[j - 1].end });
    i = j - 1;
  }
  return { contentFrom, closeFrom: all[close].start, end: all[close].end, fields, newline };
}

type OpenValue = { depth: number; quote: string; tokenStart: boolean };

// What starts a value that may go on over lines at any indent: a flow collection or a quote.
const OPENS = /^["'[{]/;

// A value's text past its leading white space and its anchor and tag, if any (each ends at white
// space or a flow bracket or comma: "&a[b" is the anchor "a" of a flow list).
function pastProperties(text: string): string {
  let rest = text.trimStart();
  for (let m; (m = /^[&!][^\s,[\]{}]*\s*/.exec(rest)); ) rest = rest.slice(m[0].length);
  return rest;
}

// Follows a value's flow brackets and quotes over one more line. A quote opens a scalar only
// where a token starts (an apostrophe inside a word, or inside a plain scalar going on from the
// line before, does not); a comment ends the line.
function scanOpen(line: string, open: OpenValue): void {
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (open.quote) {
      if (c === "\\" && open.quote === '"') i++;
      else if (c === "'" && open.quote === "'" && line[i + 1] === "'") i++;
      else if (c === open.quote) open.quote = "";
      continue;
    }
    if (c === "#" && (i === 0 || /\s/.test(line[i - 1]))) return;
    if ((c === '"' || c === "'") && open.tokenStart) open.quote = c;
    else if (c === "[" || c === "{") open.depth++;
    else if ((c === "]" || c === "}") && open.depth > 0) open.depth--;
    // A colon ends a key only before a space ("k:'v" is one plain scalar).
    if (!/\s/.test(c)) open.tokenStart = "[{,".includes(c) || (c === ":" && (i + 1 === line.length || /\s/.test(line[i + 1])));
  }
}

function classify(first: string, continuation: string[]): FrontMatterValue {
  const more = continuation.filter((l) => l.trim() !== "");
  if (first === "" && more.length > 0) {
    if (more.every((l) => /^\s*-(\s|$)/.test(l))) {
      const items = more.map((l) => unquote(removeComment(l.replace(/^\s*-\s?/, "")))).filter((x) => x !== "");
      return { kind: "list", items, style: "block" };
    }
    return { kind: "raw", text: more.join("\n") };
  }
  if (first !== "" && more.length > 0) return { kind: "raw", text: [first, ...more].join("\n") };
  const value = removeComment(first);
  if (value.startsWith("[") && value.endsWith("]")) {
    const items = splitOutsideQuotes(value.slice(1, -1))
      .map((x) => unquote(x))
      .filter((x) => x !== "");
    return { kind: "list", items, style: "flow" };
  }
  if (value.startsWith("{") || value === "|" || value === ">") return { kind: "raw", text: value };
  return { kind: "scalar", text: unquote(value), quoted: /^(".*"|'.*')$/.test(value.trim()) };
}

// Removes a "#" comment that starts the text or follows white space, outside quotes.
function removeComment(text: string): string {
  let quote = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === "\\" && quote === '"') i++;
      else if (c === quote) quote = "";
    } else if (c === '"' || c === "'") quote = c;
    else if (c === "#" && (i === 0 || /\s/.test(text[i - 1]))) return text.slice(0, i).trim();
  }
  return text.trim();
}

function splitOutsideQuotes(text: string): string[] {
  const out: string[] = [];
  let quote = "";
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quote) {
      if (c === "\\" && quote === '"') i++;
      else if (c === quote) quote = "";
    } else if (c === '"' || c === "'") quote = c;
    else if (c === ",") {
      out.push(text.slice(start, i));
      start = i + 1;
    }
  }
  out.push(text.slice(start));
  return out.map((s) => s.trim());
}

export function unquote(text: string): string {
  const t = text.trim();
  if (t.length >= 2 && t.startsWith('"') && t.endsWith('"')) {
    try {
      const v: unknown = JSON.parse(t);
      if (typeof v === "string") return v;
    } catch {
      // not JSON: the quotes are simply dropped
    }
    return t.slice(1, -1);
  }
  if (t.length >= 2 && t.startsWith("'") && t.endsWith("'")) return t.slice(1, -1).replaceAll("''", "'");
  if (t === "~" || t === "null") return "";
  return t;
}

// --- Writing -----------------------------------------------------------------------------------

const INDICATORS = "-?:,[]{}#&*!|>%@";

// Plain scalars that YAML reads as something other than the text: null, booleans (of both
// YAML versions in use) and numbers.
const NOT_TEXT =
  /^(?:~|null|Null|NULL|true|True|TRUE|false|False|FALSE|yes|Yes|YES|no|No|NO|on|On|ON|off|Off|OFF|y|Y|n|N|[-+]?(?:\.inf|\.Inf|\.INF)|\.nan|\.NaN|\.NAN|[-+]?[0-9][0-9_]*(?:\.[0-9_]*)?(?:[eE][-+]?[0-9]+)?|[-+]?\.[0-9_]+(?:[eE][-+]?[0-9]+)?|0x[0-9a-fA-F_]+|0o[0-7_]+|0b[01_]+|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\.[0-9_]*)?)$/;

export function quoteScalar(value: string, text = false): string {
  const plain =
    value !== "" &&
    !value.startsWith(" ") &&
    !"\"'`".includes(value[0]) &&
    !INDICATORS.includes(value[0]) &&
    !value.includes(": ") &&
    !value.includes(" #") &&
    !/[\r\n]/.test(value) &&
    !value.endsWith(" ") &&
    !value.endsWith(":") &&
    !(text && NOT_TEXT.test(value));
  return plain ? value : JSON.stringify(value);
}

function quoteFlowItem(item: string): string {
  return /[,[\]{}]/.test(item) ? JSON.stringify(item) : quoteScalar(item, true);
}

function fieldOf(fm: FrontMatter | undefined, key: string): FrontMatterField | undefined {
  return fm?.fields.find((f) => f.key === key);
}

// Puts the lines of one field in place: over the field's lines, before the closing line, or in a
// new block at the top of the note.
export function placeField(fm: FrontMatter | undefined, text: string, key: string, fieldLines: string[]): TextChange {
  const nl = fm?.newline ?? "\n";
  const insert = fieldLines.map((l) => l + nl).join("");
  const field = fieldOf(fm, key);
  if (field) return { from: field.from, to: field.to, insert };
  if (fm) return { from: fm.closeFrom, to: fm.closeFrom, insert };
  const gap = text === "" || text.startsWith("\n") || text.startsWith("\r\n") ? "" : "\n";
  return { from: 0, to: 0, insert: `---\n${insert}---\n${gap}` };
}

// `text` marks a value of a text property: one that YAML would read as null, a boolean or a
// number is quoted so that it reads back as the text it is.
export function setScalar(fm: FrontMatter | undefined, text: string, key: string, value: string, asText = false): TextChange {
  return placeField(fm, text, key, [`${key}: ${quoteScalar(value, asText)}`]);
}

export function setList(fm: FrontMatter | undefined, text: string, key: string, items: string[]): TextChange {
  const field = fieldOf(fm, key);
  if (items.length === 0) return field ? { from: field.from, to: field.to, insert: "" } : { from: 0, to: 0, insert: "" };
  if (field?.value.kind === "list" && field.value.style === "block") {
    return placeField(fm, text, key, [`${key}:`, ...items.map((i) => `  - ${quoteScalar(i, true)}`)]);
  }
  return placeField(fm, text, key, [`${key}: [${items.map(quoteFlowItem).join(", ")}]`]);
}

export function addKey(fm: FrontMatter | undefined, text: string, key: string): TextChange {
  return placeField(fm, text, key, [`${key}:`]);
}

export function removeKey(fm: FrontMatter | undefined, key: string): TextChange {
  const field = fieldOf(fm, key);
  return field ? { from: field.from, to: field.to, insert: "" } : { from: 0, to: 0, insert: "" };
}

export function applyChange(text: string, c: TextChange): string {
  return text.slice(0, c.from) + c.insert + text.slice(c.to);
}

// --- Property types ------------------------------------------------------------------------------

export type PropType = "text" | "list" | "number" | "checkbox" | "date" | "datetime";
export const PROP_TYPES: { type: PropType; label: string }[] = [
  { type: "text", label: "Text" },
  { type: "list", label: "List" },
  { type: "number", label: "Number" },
  { type: "checkbox", label: "Checkbox" },
  { type: "date", label: "Date" },
  { type: "datetime", label: "Date and time" },
];

export const NUMBER = /^-?(\d+(\.\d*)?|\.\d+)(e[-+]?\d+)?$/i;
export const DATE = /^\d{4}-\d{2}-\d{2}$/;
export const DATETIME = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[-+]\d{2}:?\d{2})?$/;

export function valueType(v: FrontMatterValue): PropType | undefined {
  if (v.kind === "raw") return undefined;
  if (v.kind === "list") return "list";
  const t = v.text.trim();
  // A quoted value that YAML would otherwise read as a boolean or a number was written as text.
  if (v.quoted && NOT_TEXT.test(t)) return "text";
  if (/^(true|false)$/i.test(t)) return "checkbox";
  if (NUMBER.test(t)) return "number";
  if (DATE.test(t)) return "date";
  if (DATETIME.test(t)) return "datetime";
  return "text";
}

export function valueText(v: FrontMatterValue): string {
  return v.kind === "list" ? v.items.join(", ") : v.text.trim();
}

const pad = (n: number) => String(n).padStart(2, "0");
const localDate = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

export type Converted = { list: string[] } | { scalar: string };

export function convertValue(v: FrontMatterValue, to: PropType, now: Date): Converted {
  const text = valueText(v);
  switch (to) {
    case "list":
      return { list: v.kind === "list" ? v.items : text.split(/\s*,\s*/).filter((x) => x !== "") };
    case "checkbox":
      return { scalar: /^(true|yes|1)$/i.test(text) ? "true" : "false" };
    case "number":
      return { scalar: NUMBER.test(text) ? text : "0" };
    case "date":
      return { scalar: DATE.test(text) ? text : DATETIME.test(text) ? text.slice(0, 10) : localDate(now) };
    case "datetime":
      return {
        scalar: DATETIME.test(text) ? text : DATE.test(text) ? `${text}T00:00` : `${localDate(now)}T${pad(now.getHours())}:${pad(now.getMinutes())}`,
      };
    case "text":
      return { scalar: text };
  }
}

// The edit that gives a field its converted value.
export function convertField(fm: FrontMatter | undefined, text: string, key: string, v: FrontMatterValue, to: PropType, now: Date): TextChange {
  const c = convertValue(v, to, now);
  return "list" in c ? setList(fm, text, key, c.list) : setScalar(fm, text, key, c.scalar, to === "text");
}

// --- Key tables --------------------------------------------------------------------------------

export const NEVER_SHOWN = new Set(["id", "tags", "created", "updated", "source", "kind", "status"]);
export const MANAGED = new Set([
  "id", "created", "updated", "source", "kind", "status", "importance", "supersedes", "superseded_by", "verified",
  "verified_by", "review_every", "review_due", "valid_from", "valid_to", "source_ref", "confidence",
]);
const LABELS: Record<string, string> = {
  title: "Title", importance: "Importance", date: "Date", verified: "Verified", verified_by: "Verified by",
  review_every: "Review every", valid_from: "Valid from", valid_to: "Valid until", supersedes: "Replaces",
  superseded_by: "Replaced by", source_ref: "Evidence", confidence: "Confidence", aliases: "Aliases",
};
export const DATE_KEYS = new Set(["date", "verified", "valid_from", "valid_to", "created", "updated"]);
export const NOTE_KEYS = new Set(["supersedes", "superseded_by"]);
export const FOLDER_LABELS: Record<string, string> = { memory: "Memory", decisions: "Decision", facts: "Fact", assets: "Asset", user: "Note" };

export function keyLabel(key: string): string {
  if (Object.hasOwn(LABELS, key)) return LABELS[key];
  const spaced = key.replace(/[_-]+/g, " ");
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

export const isKey = (name: string) => /^[A-Za-z_][A-Za-z0-9_-]*$/.test(name);

// The tags of a note's front matter: a list, or a text split at commas and white space.
export function tagsOf(fm: FrontMatter | undefined): string[] {
  const v = fieldOf(fm, "tags")?.value;
  if (!v) return [];
  if (v.kind === "list") return v.items.map((t) => t.replace(/^#/, "")).filter((t) => t !== "");
  if (v.kind === "scalar") return v.text.split(/[,\s]+/).map((t) => t.replace(/^#/, "")).filter((t) => t !== "");
  return [];
}

export function scalarOf(fm: FrontMatter | undefined, key: string): string | undefined {
  const v = fieldOf(fm, key)?.value;
  return v?.kind === "scalar" && v.text.trim() !== "" ? v.text.trim() : undefined;
}

// "180d" reads "180 days".
export function reviewEveryText(text: string): string {
  const m = /^(\d+)\s*([dwmy])$/.exec(text.trim());
  if (!m) return text;
  const n = Number(m[1]);
  const unit = { d: "day", w: "week", m: "month", y: "year" }[m[2] as "d" | "w" | "m" | "y"];
  return `${n} ${unit}${n === 1 ? "" : "s"}`;
}

export function confidenceText(text: string): string {
  const t = text.trim();
  if (/^0?\.\d+$/.test(t) || /^1(\.0*)?$/.test(t)) return `${Math.round(Number(t) * 100)}%`;
  return text;
}

export function sourceName(source: string): string {
  if (source === "human") return "you";
  return source
    .replace(/^agent:/, "")
    .split(/[-_\s]+/)
    .filter((w) => w !== "")
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(" ");
}

// Reads a stored date or date-time; a bare date is local midnight.
export function readDate(text: string): Date | undefined {
  const t = text.trim();
  const d = DATE.test(t) ? new Date(Number(t.slice(0, 4)), Number(t.slice(5, 7)) - 1, Number(t.slice(8, 10))) : new Date(t);
  return Number.isNaN(d.getTime()) ? undefined : d;
}

export function shortDate(text: string, now: Date, locale?: string): string {
  const d = readDate(text);
  if (!d) return text;
  const day = d.toLocaleDateString(locale, { month: "short", day: "numeric", ...(d.getFullYear() !== now.getFullYear() ? { year: "numeric" } : {}) });
  return DATE.test(text.trim()) ? day : `${day}, ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function relativeTimeShort(text: string, now: Date, locale?: string): string {
  const d = readDate(text);
  if (!d) return text;
  const minutes = (now.getTime() - d.getTime()) / 60_000;
  if (minutes < 0 || minutes > 10_080 || DATE.test(text.trim())) return shortDate(text, now, locale);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${Math.floor(minutes)}m ago`;
  if (minutes < 1440) return `${Math.round(minutes / 60)}h ago`;
  return `${Math.round(minutes / 1440)}d ago`;
}
