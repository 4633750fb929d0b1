// The command palette and the quick switcher.
import { useEffect, useMemo, useState } from "react";
import { api } from "../bridge/facade";
import { rankCommands, rankNotes, isEnded, type NoteCandidate, type RankedNote } from "../lib/fuzzy";
import { keysLabel } from "../lib/keys";
import { commandKeyLabel, mac, paletteListed, runCommand, useRecentCommands, useRegistry, type Command } from "../state/commands";
import { useRecentNotes } from "../state/recentNotes";
import { closeOverlay, openPath, refresh, useShell } from "../state/shell";
import { Marked, Picker } from "./Picker";
import type { TreeEntry } from "../bridge/facade";
import { displayTitle } from "../lib/displayTitle";

export function Palette() {
  const [query, setQuery] = useState("");
  const commands = useRegistry((s) => s.commands);
  const recent = useRecentCommands((s) => s.ids);
  const items = useMemo(() => rankCommands(commands.filter(paletteListed), query, recent), [commands, query, recent]);
  return (
    <Picker
      label="Command palette"
      placeholder="Type a command…"
      className="palette"
      query={query}
      setQuery={setQuery}
      items={items}
      itemKey={(r) => r.command.id}
      empty="No matching commands."
      onClose={closeOverlay}
      onPick={(r) => {
        closeOverlay();
        requestAnimationFrame(() => runCommand(r.command.id));
      }}
      render={(r) => (
        <>
          <span className="picker-title">
            <span className="picker-category">{r.command.category}: </span>
            <Marked text={r.command.title} marks={r.titleMarks} />
          </span>
          {!query.trim() && r.recent && <span className="picker-detail">recently used</span>}
          {commandKeyLabel(r.command as Command) && <kbd>{commandKeyLabel(r.command as Command)}</kbd>}
        </>
      )}
    />
  );
}

type Known = Map<string, { title: string; aliases: string[]; status: string | null }>;

// Every note of the tree outside the assets folder, titled as the graph knows it.
function noteCandidates(tree: TreeEntry[], known: Known): NoteCandidate[] {
  const out: NoteCandidate[] = [];
  const walk = (list: TreeEntry[]) =>
    list.forEach((e) => {
      if (e.is_dir) {
        if (e.folder !== "assets") walk(e.children);
      } else if (e.path.endsWith(".md")) {
        const k = known.get(e.path);
        out.push({ path: e.path, title: displayTitle(k?.title ?? "", e.path), aliases: k?.aliases ?? [], status: k?.status ?? null });
      }
    });
  walk(tree);
  return out;
}

type Entry = { note: RankedNote } | { create: string };

export function Switcher() {
  const [query, setQuery] = useState("");
  const tree = useShell((s) => s.tree) ?? [];
  const recent = useRecentNotes((s) => s.paths);
  const revision = useShell((s) => s.revision);
  const [known, setKnown] = useState<Known>(new Map());
  useEffect(() => {
    api.graph().then(
      (g) => setKnown(new Map(g.nodes.map((n) => [n.path, { title: n.title, aliases: n.aliases ?? [], status: n.status }]))),
      () => {},
    );
  }, [revision]);
  const candidates = useMemo(() => noteCandidates(tree, known), [tree, known]);
  const items = useMemo<Entry[]>(() => {
    const ranked: Entry[] = rankNotes(candidates, query, recent).map((note) => ({ note }));
    // Creating is offered unless a note already has the query as its whole title or file name
    // (such a note is ranked first): a second note of that name would only get a numbered one.
    const t = query.trim();
    if (t && !ranked.some((e) => "note" in e && e.note.exact)) ranked.push({ create: t });
    return ranked;
  }, [candidates, query, recent]);
  const create = async (title: string) => {
    closeOverlay();
    try {
      const path = await api.createNote("", title);
      await refresh();
      openPath(path);
    } catch (e) {
      console.error(`Couldn't create “${title}”:`, e);
    }
  };
  const k = (key: string, mod = false, shift = false) => keysLabel({ key, mod, shift }, mac);
  return (
    <Picker<Entry>
      label="Quick switcher"
      placeholder="Find or create a note…"
      className="switcher"
      query={query}
      setQuery={setQuery}
      items={items}
      itemKey={(e) => ("note" in e ? e.note.note.path : "create:" + e.create)}
      empty={candidates.length === 0 ? "No notes yet. Type a title and press Enter to create one." : undefined}
      onClose={closeOverlay}
      onKey={(e) => {
        if (e.key === "Enter" && e.shiftKey && query.trim()) {
          e.preventDefault();
          void create(query.trim());
          return true;
        }
        return false;
      }}
      onPick={(e, mods) => {
        if ("create" in e) return void create(e.create);
        closeOverlay();
        openPath(e.note.note.path, mods.mod);
      }}
      footer={
        <>
          <span><kbd>{k("enter")}</kbd> open</span>
          <span><kbd>{k("enter", true)}</kbd> open to the side</span>
          <span><kbd>{k("enter", false, true)}</kbd> create</span>
          <span><kbd>Esc</kbd> close</span>
        </>
      }
      render={(e) => {
        if ("create" in e) return <span className="picker-title">Create “{e.create}”</span>;
        const { note, titleMarks, alias, pathMarks } = e.note;
        const path = note.path.replace(/\.md$/, "");
        const folder = path.includes("/") ? path.slice(0, path.lastIndexOf("/")) : "";
        return (
          <>
            <span className={`picker-title${isEnded(note.status) ? " ended" : ""}`}>
              <Marked text={note.title} marks={titleMarks} />
              {isEnded(note.status) && <span className="picker-status">{note.status}</span>}
            </span>
            {alias && <span className="picker-alias"><Marked text={alias.text} marks={alias.marks} /></span>}
            <span className="picker-detail">{pathMarks ? <Marked text={path} marks={pathMarks} /> : folder}</span>
          </>
        );
      }}
    />
  );
}
