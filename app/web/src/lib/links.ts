// Links between notes: wikilinks and embeds in the text, what a link's text shows, which note a
// name or a link leads to, relative paths from a note, the reference text completion inserts,
// and the small inline renderer of table cells and callout titles. Pure.

export type LinkTarget = { kind: "wiki"; target: string; heading?: string } | { kind: "url"; href: string };
export type CatalogNote = { path: string; title: string; aliases: string[]; status: string | null };

// Optional "!", "[[", target, optional "#heading", optional "|alias", "]]".
export const WIKILINK = /(!?)\[\[([^[\]|#\n]*)(?:#([^[\]|\n]*))?(?:\|([^[\]\n]*))?\]\]/g;
export const EMBED = /!\[\[([^[\]|#\n]*)(?:#([^[\]|\n]*))?(?:\|([^[\]\n]*))?\]\]/g;

export type Wikilink = { from: number; to: number; embed: boolean; target: string; heading?: string; alias?: string };

export function wikilinksIn(text: string, offset = 0): Wikilink[] {
  const out: Wikilink[] = [];
  for (const m of text.matchAll(WIKILINK)) {
    out.push({
      from: offset + m.index,
      to: offset + m.index + m[0].length,
      embed: m[1] === "!",
      target: m[2],
      ...(m[3] !== undefined ? { heading: m[3] } : {}),
      ...(m[4] !== undefined ? { alias: m[4] } : {}),
    });
  }
  return out;
}

// What a wikilink shows in the text: its alias, else the target and " › " and the heading, else
// whichever is given; none for an empty link (left as typed).
export function wikilinkDisplay(target: string, heading?: string, alias?: string): string | undefined {
  if (!target && !heading) return undefined;
  if (alias !== undefined) return alias;
  if (target && heading) return `${target} › ${heading}`;
  return target || heading;
}

export function isFileLike(name: string): boolean {
  const seg = name.slice(name.lastIndexOf("/") + 1);
  const m = /\.([A-Za-z0-9]{1,10})$/.exec(seg);
  return !!m && /[A-Za-z]/.test(m[1]) && m[1].toLowerCase() !== "md";
}

const stem = (path: string) => path.slice(path.lastIndexOf("/") + 1).replace(/\.md$/i, "");

// A list of notes looked up by name: the first note of each title, file name, path and alias
// (lower-cased), and for each title the one path that has it (null when several do). Made once
// per list, as a list of notes is never changed once made (a new revision brings a new catalog):
// on a large cortex, every link drawn and every completion walked all the notes again.
type Names = { title: Map<string, CatalogNote>; stem: Map<string, CatalogNote>; path: Map<string, CatalogNote>; alias: Map<string, CatalogNote>; titles: Map<string, string | null> };
const namesOf = new WeakMap<readonly CatalogNote[], Names>();
function names(notes: readonly CatalogNote[]): Names {
  let n = namesOf.get(notes);
  if (n) return n;
  n = { title: new Map(), stem: new Map(), path: new Map(), alias: new Map(), titles: new Map() };
  const first = (m: Map<string, CatalogNote>, key: string, note: CatalogNote) => m.has(key) || m.set(key, note);
  for (const note of notes) {
    const t = note.title.toLowerCase();
    first(n.title, t, note);
    const had = n.titles.get(t);
    n.titles.set(t, had === undefined || had === note.path ? note.path : null);
  }
  for (const note of notes) first(n.stem, stem(note.path).toLowerCase(), note);
  for (const note of notes) first(n.path, note.path.replace(/\.md$/i, "").toLowerCase(), note);
  for (const note of notes) for (const a of note.aliases) first(n.alias, a.toLowerCase(), note);
  namesOf.set(notes, n);
  return n;
}

// The note a name means: by title, else file name, else path, else alias, ignoring case.
export function findNoteByName<T extends CatalogNote>(notes: T[], text: string): T | undefined {
  const t = text.trim().toLowerCase().replace(/\.md$/, "");
  if (t === "") return undefined;
  const n = names(notes);
  return (n.title.get(t) ?? n.stem.get(t) ?? n.path.get(t) ?? n.alias.get(t)) as T | undefined;
}

// The text completion inserts for a note: its title, or its path when another note has the same
// title.
export function referenceText(note: CatalogNote, notes: CatalogNote[]): string {
  const holder = names(notes).titles.get(note.title.toLowerCase());
  return holder === null || (holder !== undefined && holder !== note.path) ? note.path.replace(/\.md$/i, "") : note.title;
}

export const hasScheme = (s: string) => /^[A-Za-z][A-Za-z0-9+.-]*:/.test(s);

function decode(s: string): string {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
}

// Joins path segments from a folder: "." and empty segments skipped, ".." goes up; going above
// the root or an empty result gives none.
export function joinPath(base: string[], rest: string): string | undefined {
  const parts = [...base];
  for (const seg of rest.split("/")) {
    if (seg === "" || seg === ".") continue;
    if (seg === "..") {
      if (parts.length === 0) return undefined;
      parts.pop();
    } else parts.push(seg);
  }
  return parts.length ? parts.join("/") : undefined;
}

const folderOf = (path: string) => (path.includes("/") ? path.slice(0, path.lastIndexOf("/")).split("/") : []);

// A wikilink's file target: without a folder it lies in the assets folder, else it is taken from
// the cortex root.
export function wikiFilePath(target: string): string | undefined {
  const t = target.trim();
  return t.includes("/") ? joinPath([], t) : joinPath(["assets"], t);
}

// A Markdown link's target from the note at `notePath`.
export function markdownPath(notePath: string, target: string): string | undefined {
  let t = target.trim().replace(/^<(.*)>$/, "$1");
  t = t.split(/[#?]/)[0];
  if (t === "" || hasScheme(t)) return undefined;
  t = decode(t);
  return t.startsWith("/") ? joinPath([], t) : joinPath(folderOf(notePath), t);
}

export type ResolveContext = { path: string; outgoing: CatalogNote[]; catalog: CatalogNote[] };

export function resolveLink(link: LinkTarget, ctx: ResolveContext): { path: string; heading?: string } | undefined {
  if (link.kind === "wiki") {
    if (isFileLike(link.target)) return undefined;
    const heading = link.heading?.trim() || undefined;
    if (link.target.trim() === "") return { path: ctx.path, heading };
    const note = findNoteByName(ctx.outgoing, link.target) ?? findNoteByName(ctx.catalog, link.target);
    return note ? { path: note.path, heading } : undefined;
  }
  if (hasScheme(link.href)) return undefined;
  const cut = link.href.indexOf("#");
  const before = cut < 0 ? link.href : link.href.slice(0, cut);
  const heading = cut < 0 ? undefined : decode(link.href.slice(cut + 1)) || undefined;
  const path = before.trim() === "" ? ctx.path : markdownPath(ctx.path, before);
  return path?.endsWith(".md") ? { path, heading } : undefined;
}

// What opening a link does.
export type LinkAction =
  | { kind: "note"; path: string; heading?: string }
  | { kind: "asset"; path: string }
  | { kind: "url"; url: string }
  | { kind: "none" };

export function linkAction(link: LinkTarget, ctx: ResolveContext): LinkAction {
  const note = resolveLink(link, ctx);
  if (note) return { kind: "note", ...note };
  if (link.kind === "wiki") {
    const file = isFileLike(link.target) ? wikiFilePath(link.target) : undefined;
    return file ? { kind: "asset", path: file } : { kind: "none" };
  }
  if (/^https?:/i.test(link.href)) return { kind: "url", url: link.href };
  const path = markdownPath(ctx.path, link.href);
  return path && !path.endsWith(".md") ? { kind: "asset", path } : { kind: "none" };
}

// --- Inline rendering of table cells and callout titles -------------------------------------------

export type Inline =
  | { kind: "text"; text: string }
  | { kind: "code"; text: string }
  | { kind: "strong" | "em" | "strike"; children: Inline[] }
  | { kind: "wiki"; text: string; target: string; heading?: string }
  | { kind: "link"; children: Inline[]; href: string };

const INLINE = new RegExp(
  [
    /(?<esc>\\[\\`*_{}[\]()#+\-.!|~])/.source,
    /(?<ticks>`+)(?<code>[^`]+?)\k<ticks>/.source,
    /\*\*(?<strong>.+?)\*\*|__(?<strong2>.+?)__/.source,
    /(?<![\w*\\])\*(?!\s)(?<em>[^*]+?)(?<![\s\\])\*|(?<![\p{L}\p{N}_])_(?!\s)(?<em2>[^_]+?)(?<!\s)_(?![\p{L}\p{N}_])/u.source,
    /~~(?<strike>.+?)~~/.source,
    /(?<bang>!?)\[\[(?<target>[^[\]|#\n]*)(?:#(?<heading>[^[\]|\n]*))?(?:\|(?<alias>[^[\]\n]*))?\]\]/.source,
    /\[(?<label>[^\]]*)\]\((?<href>[^)\s]+)(?:\s+"[^"]*")?\)/.source,
  ].join("|"),
  "gu",
);

export function inlineTokens(text: string): Inline[] {
  const out: Inline[] = [];
  let plain = "";
  const flush = () => {
    if (plain) out.push({ kind: "text", text: plain });
    plain = "";
  };
  let last = 0;
  for (const m of text.matchAll(INLINE)) {
    const g = m.groups!;
    plain += text.slice(last, m.index);
    last = m.index + m[0].length;
    if (g.esc !== undefined || g.bang === "!") {
      plain += g.esc !== undefined ? g.esc.slice(1) : (g.alias ?? g.target.trim());
      continue;
    }
    flush();
    if (g.code !== undefined) out.push({ kind: "code", text: g.code });
    else if (g.strong !== undefined || g.strong2 !== undefined) out.push({ kind: "strong", children: inlineTokens(g.strong ?? g.strong2) });
    else if (g.em !== undefined || g.em2 !== undefined) out.push({ kind: "em", children: inlineTokens(g.em ?? g.em2) });
    else if (g.strike !== undefined) out.push({ kind: "strike", children: inlineTokens(g.strike) });
    else if (g.target !== undefined) {
      const target = g.target.trim();
      const heading = g.heading?.trim() || undefined;
      out.push({ kind: "wiki", text: g.alias ?? (target && heading ? `${target} › ${heading}` : target || heading || ""), target, ...(heading ? { heading } : {}) });
    } else if (g.href !== undefined) out.push({ kind: "link", children: inlineTokens(g.label), href: g.href });
  }
  plain += text.slice(last);
  flush();
  return out;
}

// --- The link under a position, for the text's context menu ---------------------------------------

const MD_LINK = /!?\[[^\]\n]*\]\((<[^>\n]*>|[^)\s]+)(?:\s+"[^"\n]*")?\)|<([A-Za-z][A-Za-z0-9+.-]*:[^>\s]+)>|\b(https?:\/\/[^\s<>()]+[^\s<>().,;:!?'"])/g;

// The link whose text holds `pos`: a wikilink (embeds excluded) or a Markdown link, autolink or
// bare web address; `text` is a line that starts at `offset`.
export function linkAt(text: string, offset: number, pos: number): LinkTarget | undefined {
  const at = pos - offset;
  for (const l of wikilinksIn(text)) {
    if (!l.embed && l.from <= at && at <= l.to) return { kind: "wiki", target: l.target, ...(l.heading !== undefined ? { heading: l.heading } : {}) };
  }
  for (const m of text.matchAll(MD_LINK)) {
    if (m.index > at || at > m.index + m[0].length || m[0].startsWith("!")) continue;
    const href = (m[1] ?? m[2] ?? m[3]).replace(/^<(.*)>$/, "$1");
    return { kind: "url", href };
  }
  return undefined;
}

// What "Copy link" copies: a web address as it is, a wikilink as "[[target#heading]]".
export function linkCopyText(link: LinkTarget): string {
  if (link.kind === "url") return link.href;
  return `[[${link.target}${link.heading ? `#${link.heading}` : ""}]]`;
}
