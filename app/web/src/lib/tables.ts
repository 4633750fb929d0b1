// Markdown tables as text: splitting a row into cells, the delimiter row and its alignments,
// formatting a table to equal column widths, keeping the cursor in its cell across the
// formatting, and the cells Tab moves through. Pure.

export type Align = "left" | "center" | "right" | "none";

// Positions of the "|" characters that are not escaped.
export function pipes(line: string): number[] {
  const out: number[] = [];
  for (let i = 0; i < line.length; i++) {
    if (line[i] === "\\") i++;
    else if (line[i] === "|") out.push(i);
  }
  return out;
}

export function splitCells(line: string): string[] {
  let t = line.trim();
  if (t.startsWith("|")) t = t.slice(1);
  if (t.endsWith("|") && !t.endsWith("\\|")) t = t.slice(0, -1);
  const cuts = pipes(t);
  const out: string[] = [];
  let start = 0;
  for (const p of cuts) {
    out.push(t.slice(start, p).trim());
    start = p + 1;
  }
  out.push(t.slice(start).trim());
  return out;
}

export function isDelimiterRow(line: string): boolean {
  const cells = splitCells(line);
  return cells.length > 0 && cells.every((c) => /^:?-+:?$/.test(c));
}

export function alignOf(cell: string): Align {
  const l = cell.startsWith(":");
  const r = cell.endsWith(":");
  return l && r ? "center" : r ? "right" : l ? "left" : "none";
}

const width = (s: string) => [...s].length;

export function formatTable(lines: string[]): string[] | undefined {
  if (lines.length < 2 || !isDelimiterRow(lines[1])) return undefined;
  const rows = lines.map(splitCells);
  const aligns = rows[1].map(alignOf);
  const columns = Math.max(...rows.map((r) => r.length));
  const widths = Array.from({ length: columns }, (_, c) => Math.max(3, ...rows.filter((_, i) => i !== 1).map((r) => width(r[c] ?? ""))));
  return rows.map((row, i) => {
    const cells = widths.map((w, c) => {
      const a = aligns[c] ?? "none";
      if (i === 1) {
        const dashes = "-".repeat(a === "center" ? w - 2 : a === "none" ? w : w - 1);
        return (a === "left" || a === "center" ? ":" : "") + dashes + (a === "right" || a === "center" ? ":" : "");
      }
      const text = row[c] ?? "";
      const gap = w - width(text);
      if (a === "right") return " ".repeat(gap) + text;
      if (a === "center") return " ".repeat(Math.floor(gap / 2)) + text + " ".repeat(gap - Math.floor(gap / 2));
      return text + " ".repeat(gap);
    });
    return `| ${cells.join(" | ")} |`;
  });
}

// Where a cell's text starts after the pipe at `pipe`: the first non-space character, or two on
// from the pipe when the cell is blank; never past the next pipe.
function textStart(line: string, pipe: number, next: number): number {
  let i = pipe + 1;
  while (i < next && line[i] === " ") i++;
  return i < next ? i : Math.min(pipe + 2, next);
}

// The cursor's place in a row as (cell, offset in the cell's text).
export function cellPlace(line: string, col: number): { cell: number; offset: number } {
  const lead = line.trimStart().startsWith("|");
  const ps = pipes(line);
  const before = ps.filter((p) => p < col);
  const cell = before.length - (lead ? 1 : 0);
  const pipe = lead || cell > 0 ? ps[before.length - 1] : -1;
  const next = ps[before.length] ?? line.length;
  return { cell, offset: Math.max(0, col - textStart(line, pipe, next)) };
}

// The column in a formatted row for a place: in the cell at the offset, kept before the next
// pipe; past the row's last cell, the end of the line.
export function placeInRow(line: string, place: { cell: number; offset: number }): number {
  const ps = pipes(line);
  if (place.cell < 0) return 0;
  if (place.cell >= ps.length - 1) return line.length;
  const start = textStart(line, ps[place.cell], ps[place.cell + 1]);
  return Math.min(start + place.offset, ps[place.cell + 1]);
}

export type Cell = { from: number; to: number };

// The cells of a table in reading order (the delimiter row left out), each over its trimmed text.
// `lines` are the table's lines and `starts` their positions in the document.
export function tableCells(lines: string[], starts: number[]): Cell[] {
  const out: Cell[] = [];
  lines.forEach((line, r) => {
    if (r === 1 && isDelimiterRow(line)) return;
    const ps = pipes(line);
    const lead = line.trimStart().startsWith("|");
    const bounds = lead ? ps : [-1, ...ps];
    const closing = line.trimEnd().endsWith("|") && !line.trimEnd().endsWith("\\|");
    const last = closing ? bounds.length - 1 : bounds.length;
    for (let k = 0; k < last; k++) {
      const next = bounds[k + 1] ?? line.length;
      const from = textStart(line, bounds[k], next);
      let to = next;
      while (to > from && line[to - 1] === " ") to--;
      out.push({ from: starts[r] + from, to: starts[r] + Math.max(from, to) });
    }
  });
  return out;
}

// The cell the cursor is in: the last whose start minus one is at or before it.
export function currentCell(cells: Cell[], pos: number): number {
  let at = -1;
  cells.forEach((c, i) => {
    if (c.from - 1 <= pos) at = i;
  });
  return at;
}
