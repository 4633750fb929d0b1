// Note previews over the links of the live preview: holding Ctrl (⌘) over a link that leads to a
// note shows that note (at its heading when it names one); other links show nothing.
import type { Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import type { LinkTarget } from "../lib/links";
import { previewLeave, previewOver } from "../ui/NotePreview";
import { linkElementAt, linkOfElement } from "./livePreview";

// `resolve` finds the note a link leads to, as the editor opens it.
export function linkPreviews(resolve: (link: LinkTarget) => { path: string; heading?: string } | undefined): Extension {
  const over = (e: PointerEvent) => {
    const el = linkElementAt(e);
    const link = el && linkOfElement(el);
    const target = link && resolve(link);
    if (el && target) previewOver(el, target, e);
    return false;
  };
  // Pointer events, as the preview's own: the link's leaving then comes before the preview's
  // entering, which cancels the hiding.
  return EditorView.domEventHandlers({
    pointerover: over,
    pointermove: over,
    pointerout(e) {
      const el = linkElementAt(e);
      if (el && !el.contains(e.relatedTarget as Node | null)) previewLeave(el);
      return false;
    },
  });
}
