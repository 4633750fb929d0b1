// The small bar of counts by note type that the calendar and the cortex cards share: notes,
// memories, decisions and facts, each a segment in proportion to its count. Pure.

export type TypeCounts = { notes: number; memories: number; decisions: number; facts: number };

const FOLDERS: Record<string, keyof TypeCounts> = { user: "notes", memory: "memories", decisions: "decisions", facts: "facts" };

// Counts by the notes' folders; other folders are not counted.
export function countTypes(notes: { folder: string }[]): TypeCounts {
  const out: TypeCounts = { notes: 0, memories: 0, decisions: 0, facts: 0 };
  for (const n of notes) {
    const key = FOLDERS[n.folder];
    if (key) out[key]++;
  }
  return out;
}

export const TYPE_PARTS: { key: keyof TypeCounts; colour: string; one: string; many: string }[] = [
  { key: "notes", colour: "--type-note", one: "note", many: "notes" },
  { key: "memories", colour: "--type-memory", one: "memory", many: "memories" },
  { key: "decisions", colour: "--type-decision", one: "decision", many: "decisions" },
  { key: "facts", colour: "--type-fact", one: "fact", many: "facts" },
];

export function typeBarLabel(c: TypeCounts, format: (n: number) => string = (n) => n.toLocaleString()): string {
  return TYPE_PARTS.map((p) => `${format(c[p.key])} ${c[p.key] === 1 ? p.one : p.many}`).join(", ");
}
