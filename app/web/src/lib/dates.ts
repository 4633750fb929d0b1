// Date formats of letter tokens (daily note names, template placeholders, labels): formatting,
// the strict reading of a name back into a day, the calendar helpers, and the expansion of the
// template placeholders {{title}}, {{date}} and {{time}}. Dates are local. Pure.
import { readFrontMatter } from "./frontMatter";

const TOKEN =
  /\[([^\]]*)\]|YYYY|YY|Q|MMMM|MMM|MM|M|DDDD|DDD|Do|DD|D|dddd|ddd|dd|d|E|WW|W|ww|w|GGGG|gggg|HH|H|hh|h|mm|m|ss|s|A|a|X|x/g;

type Names = { months: string[]; monthsShort: string[]; days: string[]; daysShort: string[]; daysMin: string[] };
const namesCache = new Map<string, Names>();

export function localeNames(locale?: string): Names {
  const key = locale ?? "";
  const hit = namesCache.get(key);
  if (hit) return hit;
  const month = (style: "long" | "short") => {
    const f = new Intl.DateTimeFormat(locale, { month: style });
    return Array.from({ length: 12 }, (_, m) => f.format(new Date(2021, m, 1)));
  };
  // 2021-01-03 was a Sunday.
  const day = (style: "long" | "short") => {
    const f = new Intl.DateTimeFormat(locale, { weekday: style });
    return Array.from({ length: 7 }, (_, d) => f.format(new Date(2021, 0, 3 + d)));
  };
  const daysShort = day("short");
  const names = { months: month("long"), monthsShort: month("short"), days: day("long"), daysShort, daysMin: daysShort.map((d) => d.slice(0, 2)) };
  namesCache.set(key, names);
  return names;
}

const pad = (n: number, w = 2) => String(n).padStart(w, "0");

function ordinal(n: number): string {
  const tens = n % 100;
  if (tens >= 11 && tens <= 13) return `${n}th`;
  return n + (["th", "st", "nd", "rd"][n % 10] ?? "th");
}

export function dayOfYear(d: Date): number {
  const start = new Date(d.getFullYear(), 0, 1);
  const day = new Date(d.getFullYear(), d.getMonth(), d.getDate());
  return Math.round((day.getTime() - start.getTime()) / 86_400_000) + 1;
}

const isoWeekday = (d: Date) => ((d.getDay() + 6) % 7) + 1;

export function isoWeek(d: Date): { week: number; year: number } {
  const thursday = addDays(d, 4 - isoWeekday(d));
  return { week: Math.floor((dayOfYear(thursday) - 1) / 7) + 1, year: thursday.getFullYear() };
}

function makeDay(year: number, month: number, day: number): Date {
  const d = new Date(2000, month, day);
  d.setFullYear(year, month, day);
  return d;
}

export function addDays(day: Date, n: number): Date {
  const d = new Date(day.getTime());
  d.setDate(d.getDate() + n);
  return d;
}

export function startOfDay(d: Date): Date {
  return makeDay(d.getFullYear(), d.getMonth(), d.getDate());
}

export function today(): Date {
  return startOfDay(new Date());
}

export function dayKey(day: Date): string {
  return `${pad(day.getFullYear(), 4)}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
}

export function dayKeyOf(text: string | null | undefined): string | undefined {
  if (!text) return undefined;
  const t = text.trim();
  if (/^\d{4}-\d{2}-\d{2}$/.test(t)) return t;
  const d = new Date(t);
  return Number.isNaN(d.getTime()) ? undefined : dayKey(d);
}

export function formatDate(date: Date, format: string, locale?: string): string {
  const n = localeNames(locale);
  return format.replace(TOKEN, (token, literal: string | undefined) => {
    if (literal !== undefined) return literal;
    const week = () => isoWeek(date);
    switch (token) {
      case "YYYY": return pad(date.getFullYear(), 4);
      case "YY": return pad(date.getFullYear() % 100);
      case "Q": return String(Math.floor(date.getMonth() / 3) + 1);
      case "MMMM": return n.months[date.getMonth()];
      case "MMM": return n.monthsShort[date.getMonth()];
      case "MM": return pad(date.getMonth() + 1);
      case "M": return String(date.getMonth() + 1);
      case "DDDD": return pad(dayOfYear(date), 3);
      case "DDD": return String(dayOfYear(date));
      case "Do": return ordinal(date.getDate());
      case "DD": return pad(date.getDate());
      case "D": return String(date.getDate());
      case "dddd": return n.days[date.getDay()];
      case "ddd": return n.daysShort[date.getDay()];
      case "dd": return n.daysMin[date.getDay()];
      case "d": return String(date.getDay());
      case "E": return String(isoWeekday(date));
      case "WW": case "ww": return pad(week().week);
      case "W": case "w": return String(week().week);
      case "GGGG": case "gggg": return pad(week().year, 4);
      case "HH": return pad(date.getHours());
      case "H": return String(date.getHours());
      case "hh": return pad(date.getHours() % 12 || 12);
      case "h": return String(date.getHours() % 12 || 12);
      case "mm": return pad(date.getMinutes());
      case "m": return String(date.getMinutes());
      case "ss": return pad(date.getSeconds());
      case "s": return String(date.getSeconds());
      case "A": return date.getHours() < 12 ? "AM" : "PM";
      case "a": return date.getHours() < 12 ? "am" : "pm";
      case "X": return String(Math.floor(date.getTime() / 1000));
      case "x": return String(date.getTime());
      default: return token;
    }
  });
}

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

export function parseDate(text: string, format: string, locale?: string): Date | undefined {
  const n = localeNames(locale);
  const tokens: string[] = [];
  let pattern = "";
  let last = 0;
  const alt = (list: string[]) => `(${[...list].sort((a, b) => b.length - a.length).map(escape).join("|")})`;
  for (const m of format.matchAll(TOKEN)) {
    pattern += escape(format.slice(last, m.index));
    last = m.index + m[0].length;
    if (m[1] !== undefined) {
      pattern += escape(m[1]);
      continue;
    }
    const t = m[0];
    tokens.push(t);
    if (t === "MMMM") pattern += alt(n.months);
    else if (t === "MMM") pattern += alt(n.monthsShort);
    else if (t === "dddd") pattern += alt(n.days);
    else if (t === "ddd") pattern += alt(n.daysShort);
    else if (t === "dd") pattern += alt(n.daysMin);
    else if (t === "Do") pattern += "(\\d{1,2}(?:st|nd|rd|th))";
    else if (t === "A" || t === "a") pattern += "([AaPp][Mm])";
    else if (t === "YYYY" || t === "GGGG" || t === "gggg") pattern += "(\\d{4})";
    else if (t === "X" || t === "x") pattern += "(\\d+)";
    else if (t === "DDDD") pattern += "(\\d{3})";
    else if (t.length === 2) pattern += "(\\d{2})";
    else pattern += "(\\d{1,3})";
  }
  pattern += escape(format.slice(last));
  const m = new RegExp(`^${pattern}$`).exec(text);
  if (!m) return undefined;
  const got = new Map<string, string>();
  tokens.forEach((t, i) => {
    if (!got.has(t)) got.set(t, m[i + 1]);
  });
  const num = (...keys: string[]) => {
    for (const k of keys) if (got.has(k)) return parseInt(got.get(k)!, 10);
    return undefined;
  };
  if (got.has("x")) return startOfDay(new Date(Number(got.get("x"))));
  if (got.has("X")) return startOfDay(new Date(Number(got.get("X")) * 1000));

  const isoYear = num("GGGG", "gggg");
  const weekToken = ["WW", "W", "ww", "w"].find((k) => got.has(k));
  const yy = num("YY");
  const year = num("YYYY") ?? (yy !== undefined ? 2000 + yy : undefined);
  let month = num("MM", "M");
  if (month === undefined && got.has("MMMM")) month = n.months.indexOf(got.get("MMMM")!) + 1;
  if (month === undefined && got.has("MMM")) month = n.monthsShort.indexOf(got.get("MMM")!) + 1;
  const dayOfMonth = num("DD", "D") ?? (got.has("Do") ? parseInt(got.get("Do")!, 10) : undefined);

  let day: Date;
  if (weekToken && month === undefined) {
    const y = isoYear ?? year;
    if (y === undefined) return undefined;
    const dd = num("d");
    const weekday = num("E") ?? (dd !== undefined ? dd || 7 : 1);
    const jan4 = makeDay(y, 0, 4);
    const monday = addDays(jan4, 1 - isoWeekday(jan4));
    day = addDays(monday, 7 * (parseInt(got.get(weekToken)!, 10) - 1) + weekday - 1);
  } else if (num("DDDD", "DDD") !== undefined) {
    if (year === undefined) return undefined;
    day = makeDay(year, 0, num("DDDD", "DDD")!);
  } else {
    if (year === undefined || month === undefined) return undefined;
    day = makeDay(year, month - 1, dayOfMonth ?? 1);
  }
  const check = new Date(day.getTime());
  const hour12 = num("hh", "h");
  const pm = /p/i.test(got.get("A") ?? got.get("a") ?? "");
  const hours = num("HH", "H") ?? (hour12 !== undefined ? (hour12 % 12) + (pm ? 12 : 0) : 0);
  check.setHours(hours, num("mm", "m") ?? 0, num("ss", "s") ?? 0, 0);
  if (formatDate(check, format, locale) !== text) return undefined;
  return startOfDay(day);
}

// The rows of a month grid: weeks from Monday to Sunday, from the week that holds the 1st while
// their Monday lies in the month. `month` counts from 0.
export function monthWeeks(year: number, month: number): { week: number; days: Date[] }[] {
  const first = makeDay(year, month, 1);
  let monday = addDays(first, 1 - isoWeekday(first));
  const rows: { week: number; days: Date[] }[] = [];
  do {
    rows.push({ week: isoWeek(monday).week, days: weekDays(monday) });
    monday = addDays(monday, 7);
  } while (monday.getMonth() === month && monday.getFullYear() === year);
  return rows;
}

export function weekDays(day: Date): Date[] {
  const monday = addDays(startOfDay(day), 1 - isoWeekday(day));
  return Array.from({ length: 7 }, (_, i) => addDays(monday, i));
}

export function groupByDay<T extends { created: string | null }>(notes: T[]): Map<string, T[]> {
  const out = new Map<string, T[]>();
  for (const n of notes) {
    const key = dayKeyOf(n.created);
    if (!key) continue;
    const list = out.get(key);
    if (list) list.push(n);
    else out.set(key, [n]);
  }
  return out;
}

// --- Template placeholders ---------------------------------------------------------------------

export type PlaceholderValues = { title: string; date: Date; dateFormat: string; timeFormat: string; locale?: string };

export function expandPlaceholders(text: string, v: PlaceholderValues): string {
  return text.replace(/\{\{\s*([A-Za-z]+)\s*(?::([^}]*))?\}\}/g, (whole, name: string, format: string | undefined) => {
    const key = name.toLowerCase();
    if (key === "title") return v.title;
    if (key !== "date" && key !== "time") return whole;
    const f = format?.trim() || (key === "date" ? v.dateFormat : v.timeFormat);
    return formatDate(v.date, f, v.locale);
  });
}

export function hasTitleHeading(text: string): boolean {
  const fm = readFrontMatter(text);
  let fenced = false;
  for (const line of text.slice(fm?.end ?? 0).split(/\r?\n/)) {
    if (/^ {0,3}(```|~~~)/.test(line)) fenced = !fenced;
    else if (!fenced && /^# +\S/.test(line)) return true;
  }
  return false;
}

export function applyNoteTemplate(
  template: string,
  title: string,
  day: Date,
  prefs: { dateFormat: string; timeFormat: string },
  addHeading: boolean,
  now = new Date(),
  locale?: string,
): string {
  const date = new Date(day.getFullYear(), day.getMonth(), day.getDate(), now.getHours(), now.getMinutes(), now.getSeconds());
  date.setFullYear(day.getFullYear());
  const out = expandPlaceholders(template, { title, date, dateFormat: prefs.dateFormat, timeFormat: prefs.timeFormat, locale });
  if (!addHeading || hasTitleHeading(out)) return out;
  const at = readFrontMatter(out)?.end ?? 0;
  return `${out.slice(0, at)}# ${title}\n\n${out.slice(at)}`;
}

// The same day `n` months later, clamped to the last day of that month (31 January + 1 gives the
// 28th or 29th of February).
export function addMonths(day: Date, n: number): Date {
  const month = day.getMonth() + n;
  const year = day.getFullYear() + Math.floor(month / 12);
  const m = ((month % 12) + 12) % 12;
  return makeDay(year, m, Math.min(day.getDate(), makeDay(year, m + 1, 0).getDate()));
}
