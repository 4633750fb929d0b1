// The blocks a note's "/" menu inserts: headings, lists, callouts, code, math, tables, links,
// embeds, dates, files, dictation and diagram templates; their ranking for a query, and the
// rule that keeps the menu open. Snippets mark fields as "${}" (empty) or "${Name}". Pure.

export type BlockSection = "Text" | "Lists" | "Links" | "Media" | "Diagrams" | "Charts";
export type BlockAction = "date" | "daily" | "image" | "dictation";

export type BlockItem = {
  id: string;
  label: string;
  section: BlockSection;
  keywords: string[];
  hint: string;
  insert?: string;
  run?: BlockAction;
  inline?: boolean;
  suggest?: boolean;
};

const fence = (body: string[]) => ["```mermaid", ...body, "```"].join("\n");
const indent = (type: string, lines: string[]) => fence([type, ...lines.map((l) => "  " + l)]);

export const SNIPPETS = {
  heading: "## ${}",
  list: "- ${}",
  task: "- [ ] ${}",
  quote: "> ${}",
  callout: "> [!${note}] ${Title}\n> ${}",
  table: "| ${Column} | ${Column} | ${Column} |\n| --- | --- | --- |\n| ${} |  |  |\n|  |  |  |",
  code: "```${}\n\n```",
  divider: "---\n${}",
  link: "[[${}",
};

const chart = (kind: "bar" | "line") =>
  indent("xychart-beta", ['title "${Notes per month}"', "x-axis [Jan, Feb, Mar, Apr]", 'y-axis "Notes"', `${kind} [12, 19, 8, 15]`]);

export const BLOCKS: BlockItem[] = [
  { id: "h1", label: "Heading 1", section: "Text", keywords: ["title", "h1"], hint: "#", insert: "# ${}" },
  { id: "h2", label: "Heading 2", section: "Text", keywords: ["heading", "h2"], hint: "##", insert: SNIPPETS.heading },
  { id: "h3", label: "Heading 3", section: "Text", keywords: ["subheading", "h3"], hint: "###", insert: "### ${}" },
  { id: "quote", label: "Quote", section: "Text", keywords: ["blockquote"], hint: ">", insert: SNIPPETS.quote },
  { id: "callout", label: "Callout", section: "Text", keywords: ["note", "tip", "warning", "info", "admonition", "box"], hint: "> [!note]", insert: SNIPPETS.callout },
  { id: "divider", label: "Divider", section: "Text", keywords: ["rule", "hr", "line", "separator"], hint: "---", insert: SNIPPETS.divider },
  { id: "code", label: "Code block", section: "Text", keywords: ["snippet", "fence", "pre"], hint: "```", insert: SNIPPETS.code },
  { id: "math", label: "Math block", section: "Text", keywords: ["equation", "latex", "tex", "formula", "katex"], hint: "$$", insert: "$$\n${}\n$$" },
  { id: "math-inline", label: "Inline math", section: "Text", keywords: ["equation", "latex", "tex", "formula"], hint: "$x$", insert: "$${x}$", inline: true },
  { id: "table", label: "Table", section: "Text", keywords: ["grid", "columns", "rows"], hint: "| |", insert: SNIPPETS.table },
  { id: "bullets", label: "Bulleted list", section: "Lists", keywords: ["list", "ul", "bullet"], hint: "-", insert: SNIPPETS.list },
  { id: "numbers", label: "Numbered list", section: "Lists", keywords: ["list", "ol", "ordered"], hint: "1.", insert: "1. ${}" },
  { id: "task", label: "Task", section: "Lists", keywords: ["todo", "checkbox", "check"], hint: "- [ ]", insert: SNIPPETS.task },
  { id: "link", label: "Link to note", section: "Links", keywords: ["wikilink", "note"], hint: "[[", insert: SNIPPETS.link, inline: true, suggest: true },
  { id: "link-heading", label: "Link to heading", section: "Links", keywords: ["section", "anchor"], hint: "[[#", insert: "[[#${}", inline: true, suggest: true },
  { id: "web-link", label: "Web link", section: "Links", keywords: ["url", "href", "website"], hint: "[](url)", insert: "[${text}](${https://})", inline: true },
  { id: "embed", label: "Embed note", section: "Links", keywords: ["transclude", "include", "show"], hint: "![[", insert: "![[${}", suggest: true },
  { id: "date", label: "Today's date", section: "Links", keywords: ["now", "today", "date"], hint: "", run: "date" },
  { id: "daily", label: "Link to today's note", section: "Links", keywords: ["daily", "journal", "today"], hint: "", run: "daily" },
  { id: "image", label: "Image or file", section: "Media", keywords: ["picture", "attachment", "upload", "pdf"], hint: "", run: "image" },
  { id: "dictation", label: "Dictation", section: "Media", keywords: ["speak", "voice", "transcribe"], hint: "", run: "dictation" },
  {
    id: "flowchart", label: "Flowchart", section: "Diagrams", keywords: ["mermaid", "diagram", "graph", "flow"], hint: "mermaid",
    insert: indent("flowchart LR", ["A[${Start}] --> B{Decide}", "B -->|Yes| C[Done]", "B -->|No| A"]),
  },
  {
    id: "sequence", label: "Sequence diagram", section: "Diagrams", keywords: ["mermaid", "diagram", "messages", "interaction"], hint: "mermaid",
    insert: indent("sequenceDiagram", ["participant Y as ${You}", "Y->>Agent: asks", "Agent->>Cortex: searches", "Cortex-->>Agent: Notes", "Agent-->>Y: answers"]),
  },
  {
    id: "mindmap", label: "Mind map", section: "Diagrams", keywords: ["mermaid", "diagram", "ideas", "brainstorm"], hint: "mermaid",
    insert: indent("mindmap", ["root((${Topic}))", "  An idea", "    A detail", "  Another idea"]),
  },
  {
    id: "timeline", label: "Timeline", section: "Diagrams", keywords: ["mermaid", "diagram", "history", "events"], hint: "mermaid",
    insert: indent("timeline", ["title ${Timeline}", "2025 : Started", "2026 : Shipped"]),
  },
  {
    id: "gantt", label: "Gantt chart", section: "Diagrams", keywords: ["mermaid", "diagram", "schedule", "plan", "project"], hint: "mermaid",
    insert: indent("gantt", ["title ${Plan}", "dateFormat YYYY-MM-DD", "section Build", "Design :a1, 2026-01-05, 7d", "Build :after a1, 14d"]),
  },
  {
    id: "state", label: "State diagram", section: "Diagrams", keywords: ["mermaid", "diagram", "states", "machine"], hint: "mermaid",
    insert: indent("stateDiagram-v2", ["[*] --> ${Draft}", "Draft --> Review", "Review --> Done", "Done --> [*]"]),
  },
  {
    id: "class", label: "Class diagram", section: "Diagrams", keywords: ["mermaid", "diagram", "uml", "model"], hint: "mermaid",
    insert: indent("classDiagram", ["class ${Note} {", "  +title", "  +tags", "}", "Note --> Link"]),
  },
  {
    id: "pie", label: "Pie chart", section: "Charts", keywords: ["mermaid", "chart", "share", "donut"], hint: "mermaid",
    insert: indent("pie", ["title ${Time spent}", '"Writing" : 45', '"Reading" : 30', '"Linking" : 25']),
  },
  { id: "bar", label: "Bar chart", section: "Charts", keywords: ["mermaid", "chart", "columns", "xychart"], hint: "mermaid", insert: chart("bar") },
  { id: "line", label: "Line chart", section: "Charts", keywords: ["mermaid", "chart", "trend", "xychart"], hint: "mermaid", insert: chart("line") },
  {
    id: "quadrant", label: "Quadrant chart", section: "Charts", keywords: ["mermaid", "chart", "matrix", "priorities", "scatter"], hint: "mermaid",
    insert: indent("quadrantChart", [
      "title ${Priorities}", "x-axis Low effort --> High effort", "y-axis Low impact --> High impact",
      "quadrant-1 Plan", "quadrant-2 Do now", "quadrant-3 Skip", "quadrant-4 Delegate", "Idea A: [0.3, 0.8]", "Idea B: [0.7, 0.4]",
    ]),
  },
];

export const block = (id: string): BlockItem => BLOCKS.find((b) => b.id === id)!;

// An empty query lists all blocks; otherwise a label that starts with it comes first, then a word
// of the label, then the id or a keyword, then a label that contains it.
export function rankBlocks(query: string): BlockItem[] {
  const q = query.trim().toLowerCase();
  if (!q) return BLOCKS;
  const scored: { b: BlockItem; s: number }[] = [];
  for (const b of BLOCKS) {
    const label = b.label.toLowerCase();
    let s = -1;
    if (label.startsWith(q)) s = 0;
    else if (label.split(/\s+/).some((w) => w.startsWith(q))) s = 1;
    else if (b.id.startsWith(q) || b.keywords.some((k) => k.startsWith(q))) s = 2;
    else if (label.includes(q)) s = 3;
    if (s >= 0) scored.push({ b, s });
  }
  return scored.sort((a, b) => a.s - b.s).map((x) => x.b);
}

// Whether the menu stays open for the text typed after the "/".
export function keepsMenuOpen(query: string): boolean {
  if (query.length > 30) return false;
  if (query !== "" && !/^[\p{L}\p{N}'-][\p{L}\p{N}' -]*$/u.test(query)) return false;
  if (query.endsWith(" ") && rankBlocks(query).length === 0) return false;
  return true;
}

// Whether a "/" typed after this text of its line opens the menu: at the line's start or after
// whitespace, never inside a word.
export function opensBlockMenu(before: string): boolean {
  return before === "" || /\s$/.test(before);
}

// Where a block goes for a range of the text: over the whole line when the line holds nothing
// else, else the range is deleted and the block follows the line after a blank line. `keep` is
// the line's text after the range, which the replacement carries along before the block.
export type BlockPlace = { from: number; to: number; keep: string; lead: string };

export function placeBlock(text: string, range: { from: number; to: number }): BlockPlace {
  const start = text.lastIndexOf("\n", range.from - 1) + 1;
  let end = text.indexOf("\n", range.to);
  if (end < 0) end = text.length;
  if ((text.slice(start, range.from) + text.slice(range.to, end)).trim() === "") return { from: start, to: end, keep: "", lead: "" };
  return { from: range.from, to: end, keep: text.slice(range.to, end), lead: "\n\n" };
}
