// The command palette and the quick switcher.
import { useEffect, useMemo, useState } from "react";
import { api } from "../bridge/facade";
import { rankCommands, isEnded, type RankedNote } from "../lib/fuzzy";
import { keysLabel } from "../lib/keys";
import { commandKeyLabel, mac, paletteListed, runCommand, useRecentCommands, useRegistry, type Command } from "../state/commands";
import { useRecentNotes } from "../state/recentNotes";
import { closeOverlay, openPath, refresh } from "../state/shell";
import { Marked, Picker } from "./Picker";
import { shownCandidates, useNoteRanking } from "./noteRanking";
import { useCatalog, useCatalogFollow } from "../notes/catalog";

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

type Entry = { note: RankedNote } | { create: string };

export function Switcher() {
  const [query, setQuery] = useState("");
  const recent = useRecentNotes((s) => s.paths);
  // The notes of the note catalog, shared with the explorer and the editor (one read of the
  // graph per revision).
  useCatalogFollow();
  const catalog = useCatalog((s) => s.notes);
  const loaded = useCatalog((s) => s.revision) >= 0;
  const candidates = shownCandidates(catalog);
  // The field shows each key at once; the list follows when its ranking is ready.
  const ranking = useNoteRanking(candidates, query, recent);
  const items = useMemo<Entry[]>(() => {
    if (!ranking) return [];
    const ranked: Entry[] = ranking.ranked.map((note) => ({ note }));
    // Creating is offered unless a note already has the query as its whole title or file name
    // (such a note is ranked first): a second note of that name would only get a numbered one.
    const t = ranking.query.trim();
    if (t && !ranked.some((e) => "note" in e && e.note.exact)) ranked.push({ create: t });
    return ranked;
  }, [ranking]);
  // Enter pressed before the list caught up with the query picks the first entry once it has:
  // with the query's ranking of the notes the catalog holds now, once it has been read (a
  // switcher opened while the application still waits for its engine offers to create a note
  // the cortex already has until then).
  const [waitingPick, setWaitingPick] = useState<{ mod: boolean; shift: boolean } | null>(null);
  const current = loaded && ranking?.query === query && ranking.candidates === candidates;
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
  const pick = (e: Entry, mods: { mod: boolean; shift: boolean }) => {
    if ("create" in e) return void create(e.create);
    closeOverlay();
    openPath(e.note.note.path, mods.mod);
  };
  useEffect(() => {
    if (!waitingPick || !current) return;
    setWaitingPick(null);
    if (items.length) pick(items[0], waitingPick);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [waitingPick, current, items]);
  const k = (key: string, mod = false, shift = false) => keysLabel({ key, mod, shift }, mac);
  return (
    <Picker<Entry>
      label="Quick switcher"
      placeholder="Find or create a note…"
      className="switcher"
      query={query}
      setQuery={setQuery}
      items={items}
      itemsFor={ranking?.query}
      empty={loaded && candidates.length === 0 ? "No notes yet. Type a title and press Enter to create one." : undefined}
      onClose={closeOverlay}
      onKey={(e) => {
        if (e.key === "Enter" && e.shiftKey && query.trim()) {
          e.preventDefault();
          void create(query.trim());
          return true;
        }
        if (e.key === "Enter" && !current) {
          e.preventDefault();
          setWaitingPick({ mod: mac ? e.metaKey : e.ctrlKey, shift: e.shiftKey });
          return true;
        }
        return false;
      }}
      onPick={pick}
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
