// The richer constructs of a note: callout heads and their types, the math and diagram blocks of
// a text, and the short sentences made from the typesetter's and the diagram library's errors.
// Pure.

// --- Callouts ------------------------------------------------------------------------------------

export type CalloutHead = { type: string; typed: string; fold: "+" | "-" | null; title: string; titleStart: number };

const HEAD = /^(\s*>\s?\[!([^\]\s]+)\]([+-]?)[ \t]*)(.*)$/;

export function calloutHead(line: string): CalloutHead | undefined {
  const m = HEAD.exec(line);
  if (!m) return undefined;
  const title = m[4].trim();
  return { type: m[2].toLowerCase(), typed: m[2], fold: (m[3] || null) as CalloutHead["fold"], title, titleStart: m[1].length + (m[4].length - m[4].trimStart().length) };
}

export type CalloutLook = { colour: string; icon: string };

const LOOKS: Record<string, CalloutLook> = {
  note: { colour: "blue", icon: "pencil" },
  abstract: { colour: "cyan", icon: "list" },
  info: { colour: "blue", icon: "info" },
  todo: { colour: "blue", icon: "circle-check" },
  tip: { colour: "teal", icon: "bulb" },
  success: { colour: "green", icon: "check" },
  question: { colour: "amber", icon: "question" },
  warning: { colour: "orange", icon: "alert" },
  failure: { colour: "coral", icon: "cross" },
  danger: { colour: "coral", icon: "zap" },
  bug: { colour: "coral", icon: "alert" },
  example: { colour: "violet", icon: "list" },
  quote: { colour: "gray", icon: "quote" },
};
const ALIASES: Record<string, string> = {
  summary: "abstract", tldr: "abstract", hint: "tip", important: "tip", check: "success", done: "success",
  help: "question", faq: "question", caution: "warning", attention: "warning", fail: "failure", missing: "failure",
  error: "danger", cite: "quote",
};

export function calloutLook(type: string): CalloutLook {
  const t = type.toLowerCase();
  return LOOKS[ALIASES[t] ?? t] ?? LOOKS.note;
}

// A callout is folded when its marker is "-" and it was not toggled, or "+" and it was.
export function calloutFolded(fold: CalloutHead["fold"], toggled: boolean): boolean {
  return (fold === "-" && !toggled) || (fold === "+" && toggled);
}

// --- Math and diagrams -----------------------------------------------------------------------------

export type RichBlock = { kind: "block" | "inline" | "mermaid"; from: number; to: number; source: string };

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})([\w+-]*)/;
// "$", not after "\" or "$", a first character that is neither space nor "$", the shortest
// content, a last character that is neither space, "\" nor "$", and a closing "$" before neither a
// digit nor "$".
const INLINE_MATH = /(?<![\\$])\$(?=[^\s$])((?:\\.|[^$\\\n])*?[^\s\\$])\$(?![\d$])|(?<![\\$])\$([^\s$\\])\$(?![\d$])/g;

// The math blocks, inline formulas and diagrams of a text, from `start` (the line holding the end
// of the front matter) to the end.
export function scanRichBlocks(text: string, start = 0): RichBlock[] {
  const out: RichBlock[] = [];
  let lineStart = text.lastIndexOf("\n", start - 1) + 1;
  let display: { from: number; lines: string[] } | null = null;
  let fence: { char: string; len: number; info: string; from: number; body: string[] } | null = null;
  while (lineStart <= text.length) {
    const nl = text.indexOf("\n", lineStart);
    const lineEnd = nl < 0 ? text.length : nl;
    const line = text.slice(lineStart, lineEnd);
    if (display) {
      const at = line.indexOf("$$");
      if (at >= 0) {
        display.lines.push(line.slice(0, at));
        out.push({ kind: "block", from: display.from, to: lineStart + at + 2, source: display.lines.join("\n").trim() });
        display = null;
      } else display.lines.push(line);
    } else if (fence) {
      const close = /^ {0,3}(`{3,}|~{3,})\s*$/.exec(line);
      if (close && close[1][0] === fence.char && close[1].length >= fence.len) {
        if (fence.info.toLowerCase() === "mermaid") out.push({ kind: "mermaid", from: fence.from, to: lineEnd, source: fence.body.join("\n") });
        fence = null;
      } else fence.body.push(line);
    } else {
      const f = FENCE_OPEN.exec(line);
      const trimmed = line.trim();
      if (f) fence = { char: f[1][0], len: f[1].length, info: f[2], from: lineStart, body: [] };
      else if (trimmed.startsWith("$$")) {
        const from = lineStart + line.indexOf("$$");
        const rest = line.slice(line.indexOf("$$") + 2);
        const close = rest.indexOf("$$");
        if (close >= 0) out.push({ kind: "block", from, to: from + 2 + close + 2, source: rest.slice(0, close).trim() });
        else display = { from, lines: [rest] };
      } else if (line.includes("$")) {
        for (const m of line.matchAll(INLINE_MATH)) {
          out.push({ kind: "inline", from: lineStart + m.index, to: lineStart + m.index + m[0].length, source: m[1] ?? m[2] });
        }
      }
    }
    if (nl < 0) break;
    lineStart = nl + 1;
  }
  return out;
}

// Whether an edit inside this line (before and after it) leaves the blocks of the text as they
// were, outside the blocks themselves: no "$" that could open, close or make one, and neither a
// fence nor a line that could close the front matter (where the scan begins).
export function quietLine(line: string): boolean {
  return !line.includes("$") && !/^(?: {0,3}(?:```|~~~)|---|\.\.\.)/.test(line);
}

// --- Error sentences -----------------------------------------------------------------------------

// The typesetter's message for a person: its raw message when it has one, else the message
// without its "KaTeX parse error:" lead and " at position n: …" tail.
export function mathMessage(error: { rawMessage?: string; message?: string }): string {
  const raw = error.rawMessage?.trim();
  if (raw) return raw;
  const m = (error.message ?? "").replace(/^katex parse error:\s*/i, "").replace(/ at position \d+:[\s\S]*$/, "").trim();
  return m || "KaTeX couldn't read it.";
}

// The line (from 1) of a TeX text where an error at `position` lies, and its text; only for
// texts of two lines or more.
export function mathErrorLine(tex: string, position: number | undefined): { line: number; text: string } | undefined {
  if (position === undefined || !tex.includes("\n")) return undefined;
  const line = tex.slice(0, position).split("\n").length;
  return { line, text: tex.split("\n")[line - 1] ?? "" };
}

const TOKENS: Record<string, string> = {
  NEWLINE: "a new line", SPACE: "a space", PS: "“(”", PE: "“)”", SQS: "“[”", SQE: "“]”", DIAMOND_START: "“{”",
  DIAMOND_STOP: "“}”", PIPE: "“|”", COLON: "“:”", SEMI: "“;”", ARROW_POINT: "an arrow", LINK: "a link",
  NODE_STRING: "a name", STR: "a quoted label", TXT: "text", TEXT: "text", TAGEND: "“>”",
};

export function diagramError(message: string, source: string): { message: string; line?: number } {
  if (/no diagram type detected/i.test(message)) {
    return { message: "Mermaid doesn't know this kind of diagram. Start with its type, such as flowchart LR, sequenceDiagram or pie.", line: 1 };
  }
  const lines = source.split("\n");
  let line = Number(/on line (\d+)/.exec(message)?.[1] ?? 0);
  while (line > 1 && (line > lines.length || lines[line - 1].trim() === "")) line--;
  if (line > 0) {
    const token = /got '([^']*)'/.exec(message)?.[1];
    const char = /unexpected character: ->(.)<-/.exec(message)?.[1];
    let sentence: string;
    if (token === "EOF") sentence = "The diagram ends before this line is finished.";
    else if (char !== undefined) sentence = `Mermaid didn't expect “${char}” here.`;
    else if (token !== undefined && Object.hasOwn(TOKENS, token)) sentence = `Mermaid didn't expect ${TOKENS[token]} here.`;
    else if (token !== undefined && /^\d+$/.test(token)) sentence = "Something on this line is left open, such as a bracket or a quote.";
    else sentence = "Mermaid couldn't read this line.";
    return { message: sentence, line };
  }
  const kept = message
    .split("\n")
    .filter((l) => l.trim() !== "" && !/^[-\s]*\^\s*$/.test(l) && !l.trim().startsWith("Expecting"))
    .join(" ")
    .replace(/^\s*(Error|Lexical error|Parse error):?\s*/, "")
    .trim();
  return { message: kept || "Mermaid couldn't read it." };
}
