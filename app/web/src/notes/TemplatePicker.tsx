// The template picker of the two template commands: "Insert template" puts a template into the
// note being edited at the cursor, "New note from template" creates a note from one. Templates
// are the notes below the templates folder of the notes preferences.
import { useEffect, useMemo, useState } from "react";
import { api } from "../bridge/facade";
import { applyNoteTemplate, expandPlaceholders, today } from "../lib/dates";
import { lastName } from "../lib/explorer";
import { rankNotes, type RankedNote } from "../lib/fuzzy";
import { keysLabel } from "../lib/keys";
import { templateCandidates } from "../lib/templates";
import { mac } from "../state/commands";
import { closeOverlay, openPath, refresh, useShell } from "../state/shell";
import { Marked, Picker } from "../ui/Picker";
import { readTemplate } from "./actions";
import { currentEditor } from "../state/editors";
import { loadNotesPrefs, useNotesPrefs } from "./prefs";

export type TemplateMode = "insert" | "new";

const LABELS: Record<TemplateMode, string> = { insert: "Insert template", new: "New note from template" };

export function TemplatePicker({ mode }: { mode: TemplateMode }) {
  const [query, setQuery] = useState("");
  const tree = useShell((s) => s.tree) ?? [];
  const folder = useNotesPrefs((s) => s.prefs.templatesFolder);
  useEffect(() => void loadNotesPrefs(), []);
  const candidates = useMemo(() => templateCandidates(tree, folder), [tree, folder]);
  const items = useMemo(() => rankNotes(candidates, query, []), [candidates, query]);
  const label = LABELS[mode];
  return (
    <Picker<RankedNote>
      label={label}
      placeholder={`${label}…`}
      className="template-picker"
      query={query}
      setQuery={setQuery}
      items={items}
      empty={candidates.length ? "No template matches." : `No templates yet. Notes in the ${folder}/ folder are templates; Settings › Notes sets which folder.`}
      onClose={closeOverlay}
      onPick={(r) => {
        closeOverlay();
        void applyTemplate(r.note.path, mode);
      }}
      footer={
        <>
          <span><kbd>{keysLabel({ key: "enter" }, mac)}</kbd> use</span>
          <span><kbd>Esc</kbd> close</span>
        </>
      }
      render={(r) => {
        const cut = r.note.path.lastIndexOf("/");
        return (
          <>
            <span className="picker-title"><Marked text={r.note.title} marks={r.titleMarks} /></span>
            <span className="picker-detail">{cut < 0 ? "" : r.note.path.slice(0, cut)}</span>
          </>
        );
      }}
    />
  );
}

// Applies a template in the command's mode; an unreadable template does nothing.
export async function applyTemplate(path: string, mode: TemplateMode): Promise<void> {
  const template = await readTemplate(path);
  if (template === undefined) return;
  const prefs = await loadNotesPrefs();
  if (mode === "insert") {
    const editor = currentEditor();
    if (!editor?.writable()) return;
    const title = lastName(editor.path());
    editor.insertTemplate(expandPlaceholders(template, { title, date: new Date(), dateFormat: prefs.dateFormat, timeFormat: prefs.timeFormat }));
    return;
  }
  try {
    const created = await api.createNote("", "Untitled", applyNoteTemplate(template, "Untitled", today(), prefs, true));
    await refresh();
    openPath(created);
  } catch (e) {
    console.error("Couldn't create the note:", e);
  }
}
