// Completion after "[[": notes ranked by the quick switcher's matcher (their aliases too), off the
// keystroke path in the switcher's worker, the headings of a note after "#", a note's aliases
// after "|", and creating a note that is missing. A note whose title another note shares is
// inserted by its path.
import { autocompletion, type Completion, type CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import { EditorView } from "@codemirror/view";
import { api } from "../bridge/facade";
import { findNoteByName, referenceText, type CatalogNote } from "../lib/links";
import { headingOutline } from "../lib/markdown";
import { useRecentNotes } from "../state/recentNotes";
import { lastCatalog } from "./catalog";
import { RankingLane, shownCandidates } from "../ui/noteRanking";

export type CompletionHooks = { create: (title: string) => void };

// Replaces from the completion start to the cursor and swallows a "]]" right after it.
function insert(text: string, then?: () => void) {
  return (view: EditorView, _c: Completion, from: number, to: number) => {
    const end = view.state.sliceDoc(to, to + 2) === "]]" ? to + 2 : to;
    view.dispatch({ changes: { from, to: end, insert: text }, selection: { anchor: from + text.length }, userEvent: "input.complete" });
    then?.();
  };
}

async function headingsOf(name: string, view: EditorView): Promise<string[] | undefined> {
  if (!name) return headingOutline(view.state.doc.toString()).map((h) => "#".repeat(h.level) + " " + h.text);
  const note = findNoteByName(lastCatalog(), name);
  if (!note) return undefined;
  try {
    return headingOutline((await api.readNote(note.path)).content).map((h) => "#".repeat(h.level) + " " + h.text);
  } catch {
    return undefined;
  }
}

// What the text after "[[" asks for: with a "|", the aliases of the note named before it (before
// the "#" when one comes first, so "Note#Section|" offers Note's aliases); else with a "#", the
// headings of the note named before it; else notes. `at` is where the completed part starts.
export function queryPart(query: string): { kind: "alias" | "heading"; name: string; at: number } | { kind: "notes" } {
  const bar = query.indexOf("|");
  const hash = query.indexOf("#");
  if (bar >= 0) return { kind: "alias", name: query.slice(0, hash >= 0 && hash < bar ? hash : bar), at: bar + 1 };
  if (hash >= 0) return { kind: "heading", name: query.slice(0, hash), at: hash + 1 };
  return { kind: "notes" };
}

// The editors' one lane: only the completion of the latest key is ranked.
const lane = new RankingLane();

// The catalog's notes by path, made once per catalog.
let byPathOf: { catalog: CatalogNote[]; notes: Map<string, CatalogNote> } | undefined;
function notesByPath(catalog: CatalogNote[]): Map<string, CatalogNote> {
  if (byPathOf?.catalog !== catalog) byPathOf = { catalog, notes: new Map(catalog.map((n) => [n.path, n])) };
  return byPathOf.notes;
}

export function linkCompletion(hooks: CompletionHooks) {
  const source = async (ctx: CompletionContext): Promise<CompletionResult | null> => {
    const line = ctx.state.doc.lineAt(ctx.pos);
    const m = /(!?)\[\[([^[\]\n]*)$/.exec(line.text.slice(0, ctx.pos - line.from));
    if (!m) return null;
    const embed = m[1] === "!";
    const query = m[2];
    const start = ctx.pos - query.length;
    const part = queryPart(query);
    const catalog = lastCatalog();
    if (part.kind === "alias") {
      const note = findNoteByName(catalog, part.name);
      if (!note?.aliases.length) return null;
      return { from: start + part.at, filter: false, options: note.aliases.map((a) => ({ label: a, type: "alias", detail: "alias", apply: insert(`${a}]]`) })) };
    }
    if (part.kind === "heading") {
      const heads = await headingsOf(part.name, ctx.view!);
      if (!heads || ctx.aborted) return null;
      return {
        from: start + part.at,
        filter: false,
        options: heads.map((h) => {
          const level = /^#+/.exec(h)![0].length;
          const text = h.slice(level + 1);
          return { label: text, detail: "#".repeat(level), apply: insert(`${text}]]`) };
        }),
      };
    }
    // Ranked and shown by the titles people read; inserted by the stored ones, which links resolve
    // by. A key typed meanwhile asks again, and this request gives nothing.
    const ranking = await lane.rank(shownCandidates(catalog), query, useRecentNotes.getState().paths, 50);
    if (!ranking || ctx.aborted) return null;
    const byPath = notesByPath(catalog);
    const options: Completion[] = ranking.ranked.map((r) => {
      const note = byPath.get(r.note.path)!;
      const ref = referenceText(note, catalog);
      const dir = note.path.includes("/") ? note.path.slice(0, note.path.lastIndexOf("/")) : "";
      return r.alias
        ? { label: r.alias.text, detail: `→ ${r.note.title}`, apply: insert(`${ref}|${r.alias.text}]]`) }
        : { label: r.note.title, detail: dir, apply: insert(`${ref}]]`) };
    });
    const wanted = query.trim();
    if (wanted && !embed && !findNoteByName(catalog, wanted)) {
      options.push({ label: `Create note “${wanted}”`, apply: insert(`${wanted}]]`, () => hooks.create(wanted)) });
    }
    return { from: start, filter: false, options };
  };
  return [autocompletion({ override: [source], icons: false, closeOnBlur: true }), completionTheme];
}

// The list in the body font at the small size, 18 lines high at most, 240 to 420 pixels wide. A
// label or folder too long for it ends in an ellipsis (the tooltip layer shows it whole); the
// folder gives way first.
const clipped = { minWidth: "0", overflow: "hidden", whiteSpace: "nowrap", textOverflow: "ellipsis" };
const completionTheme = EditorView.theme({
  ".cm-tooltip.cm-tooltip-autocomplete": { border: "1px solid var(--line-strong)", borderRadius: "6px", background: "var(--surface)" },
  ".cm-tooltip.cm-tooltip-autocomplete > ul": { fontFamily: "var(--sans)", fontSize: "var(--text-sm)", minWidth: "240px", maxWidth: "420px", maxHeight: "calc(18 * 1.9em)" },
  ".cm-tooltip.cm-tooltip-autocomplete > ul > li": { display: "flex", padding: "4px 10px", color: "var(--text-dim)" },
  ".cm-tooltip.cm-tooltip-autocomplete > ul > li[aria-selected]": { background: "var(--surface-active)", color: "var(--text)" },
  ".cm-completionLabel": { ...clipped, flex: "0 1 auto" },
  ".cm-completionDetail": { ...clipped, flex: "0 4 auto", marginLeft: "auto", paddingLeft: "12px", color: "var(--text-faint)", fontStyle: "normal" },
});
