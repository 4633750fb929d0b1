// The sample notes the developer panel makes: a month of daily notes with properties, tasks,
// amounts and a formula, and a tree of notes that embed each other (with a loop) to try the
// editor's embeds on. Pure: the panel writes what these describe.
import { formatDate } from "../lib/dates";
import { dailyPath, dailyPlace, type NotesPrefs } from "../lib/daily";

const MOODS = ["calm", "busy", "tired", "focused", "scattered", "happy"];
const TASKS = ["Review the open pull requests", "Water the plants", "Answer the mail from Ana", "Book the train tickets", "Back up the laptop", "Read a chapter"];
const AMOUNTS = ["€12.40", "€38.00", "€7.95", "€64.20", "€19.99"];
const FORMULAS = ["E = mc^2", "a^2 + b^2 = c^2", "\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}", "e^{i\\pi} + 1 = 0"];

export type SampleNote = { folder: string; title: string; body: string };

// The last `days` days up to `today`, oldest first, at local midnight.
export function lastDays(today: Date, days: number): Date[] {
  return Array.from({ length: days }, (_, i) => new Date(today.getFullYear(), today.getMonth(), today.getDate() - (days - 1 - i)));
}

// A day's sample daily note, where the notes preferences put it; everything in it follows from
// the day of the month, so a day always gets the same note.
export function dailySample(day: Date, prefs: NotesPrefs, locale?: string): SampleNote {
  const d = day.getDate();
  const { folder, title } = dailyPlace(day, prefs, locale);
  const yesterday = new Date(day.getFullYear(), day.getMonth(), d - 1);
  const done = TASKS[d % TASKS.length];
  const open = TASKS[(d + 3) % TASKS.length];
  const body = [
    "---",
    `mood: ${MOODS[d % MOODS.length]}`,
    `focus: ${(d % 5) + 1}`,
    `exercise: ${d % 2 === 0}`,
    "---",
    `# ${title}`,
    "",
    formatDate(day, "dddd, MMMM D", locale),
    "",
    `Yesterday: [[${dailyPath(yesterday, prefs, locale).slice(0, -3)}]]`,
    "",
    "## Tasks",
    "",
    `- [x] ${done}`,
    `- [ ] ${open}`,
    "",
    "## Notes",
    "",
    `Spent ${AMOUNTS[d % AMOUNTS.length]} on lunch. Today's formula: $${FORMULAS[d % FORMULAS.length]}$.`,
    "",
  ].join("\n");
  return { folder, title, body };
}

// The daily notes of the last 30 days that do not exist yet, oldest first.
export function missingDailyNotes(today: Date, exists: (path: string) => boolean, prefs: NotesPrefs, locale?: string): SampleNote[] {
  return lastDays(today, 30)
    .filter((day) => !exists(dailyPath(day, prefs, locale)))
    .map((day) => dailySample(day, prefs, locale));
}

export const dailyMessage = (made: number) => `Made ${made} daily ${made === 1 ? "note" : "notes"}.`;

const pad = (n: number) => String(n).padStart(2, "0");

// An embed tree made at `now`: the folder "Embed tree <HHMMSS>" (UTC) with "Node 1", its three
// children, their children and grandchildren (40 notes, each embedding its children), and "Embed
// loop", which embeds itself; the root also embeds the loop and the "Detail" section of its first
// child. Embeds name the folder too, so trees made earlier are never what they find.
export function embedTree(now: Date): { folder: string; root: string; notes: SampleNote[] } {
  const folder = `Embed tree ${pad(now.getUTCHours())}${pad(now.getUTCMinutes())}${pad(now.getUTCSeconds())}`;
  const ref = (title: string) => `${folder}/${title}`;
  const notes: SampleNote[] = [];
  const grow = (number: string, depth: number) => {
    const title = `Node ${number}`;
    const children = depth < 3 ? [1, 2, 3].map((k) => `${number}.${k}`) : [];
    const lines = [`# ${title}`, "", `Level ${depth} of the embed tree.`, ""];
    for (const c of children) lines.push(`![[${ref(`Node ${c}`)}]]`, "");
    if (depth === 0) lines.push(`![[${ref("Embed loop")}]]`, "", `![[${ref(`Node ${children[0]}`)}#Detail]]`, "");
    lines.push("## Detail", "", `The detail of ${title}.`, "");
    notes.push({ folder, title, body: lines.join("\n") });
    for (const c of children) grow(c, depth + 1);
  };
  grow("1", 0);
  notes.push({ folder, title: "Embed loop", body: ["# Embed loop", "", "This note embeds itself:", "", `![[${ref("Embed loop")}]]`, ""].join("\n") });
  return { folder, root: `${folder}/Node 1.md`, notes };
}

export const embedTreeMessage = (root: string) => `Made ${root} and the notes it embeds.`;
