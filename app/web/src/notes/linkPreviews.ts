// Note previews over the wiki links of the live preview: holding Ctrl (⌘) over a link shows the
// note it names (at its heading when it names one); a link to a note that does not exist shows
// nothing.
import type { Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { findNoteByName } from "../lib/links";
import { previewLeave, previewOver, type PreviewTarget } from "../ui/NotePreview";
import { lastCatalog } from "./catalog";

function targetOf(link: HTMLElement, ownPath: string): PreviewTarget | undefined {
  const [name, heading] = (link.dataset.target ?? "").split("#");
  const path = name ? findNoteByName(lastCatalog(), name)?.path : ownPath;
  if (!path) return undefined;
  return heading ? { path, heading } : { path };
}

const linkAt = (e: Event) => (e.target as HTMLElement | null)?.closest?.<HTMLElement>(".cm-wikilink") ?? null;

// `ownPath` names the open note, for links to one of its own headings.
export function linkPreviews(ownPath: () => string): Extension {
  const over = (e: PointerEvent) => {
    const link = linkAt(e);
    const target = link && targetOf(link, ownPath());
    if (link && target) previewOver(link, target, e);
    return false;
  };
  // Pointer events, as the preview's own: the link's leaving then comes before the preview's
  // entering, which cancels the hiding.
  return EditorView.domEventHandlers({
    pointerover: over,
    pointermove: over,
    pointerout(e) {
      const link = linkAt(e);
      if (link && !link.contains(e.relatedTarget as Node | null)) previewLeave(link);
      return false;
    },
  });
}
