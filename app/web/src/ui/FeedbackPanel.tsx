// The feedback panel: a small popover at the window's bottom left, beside the activity bar, where
// a bug, an idea or another remark is written and sent with an optional way to reply.
import { X } from "lucide-react";
import { useRef } from "react";
import { createPortal } from "react-dom";
import { mac } from "../state/commands";
import { closeFeedback, editFeedback, FEEDBACK_KINDS, submitFeedback, useFeedback } from "../state/feedback";
import { useLayer } from "./layers";
import { Segmented } from "./settings/controls";

export function FeedbackPanel() {
  const open = useFeedback((s) => s.open);
  return open ? <Panel /> : null;
}

function Panel() {
  const s = useFeedback();
  const ref = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  useLayer(ref, { onEscape: closeFeedback, onOutside: closeFeedback, initialFocus: field });
  const kind = FEEDBACK_KINDS.find((k) => k.value === s.kind) ?? FEEDBACK_KINDS[0];
  const blocked = !s.message.trim() || s.sending;
  const sendKeys = mac ? "⌘Enter" : "Ctrl+Enter";
  return createPortal(
    <div ref={ref} role="dialog" aria-label="Send feedback" tabIndex={-1} className="feedback-panel">
      <div className="feedback-head">
        <h2>Send feedback</h2>
        <button className="icon-btn" aria-label="Close" data-tip="Close" data-tip-keys="Esc" onClick={closeFeedback}>
          <X size={16} />
        </button>
      </div>
      <Segmented label="Kind of feedback" value={s.kind} options={FEEDBACK_KINDS} onChange={(kind) => editFeedback({ kind })} />
      <textarea
        ref={field}
        className="field feedback-message"
        aria-label="Message"
        maxLength={5000}
        placeholder={kind.placeholder}
        value={s.message}
        onChange={(e) => editFeedback({ message: e.target.value })}
        onKeyDown={(e) => {
          if (e.key === "Enter" && (mac ? e.metaKey : e.ctrlKey)) {
            e.preventDefault();
            void submitFeedback();
          }
        }}
      />
      <input
        className="field feedback-contact"
        aria-label="Your email or name"
        placeholder="Your email or name, if you'd like a reply"
        value={s.contact}
        onChange={(e) => editFeedback({ contact: e.target.value })}
      />
      <p className="hint">Sent with Quillvane's version and your OS. Never your notes.</p>
      {s.error && (
        <p className="error feedback-error" role="alert">
          {s.error}
        </p>
      )}
      <div className="feedback-foot">
        {s.dryRun && <span className="hint">Dry run: logged, not sent</span>}
        <button className="btn primary" disabled={blocked} data-tip="Send" data-tip-keys={sendKeys} onClick={() => void submitFeedback()}>
          {s.sending ? "Sending…" : "Send"}
        </button>
      </div>
    </div>,
    document.body,
  );
}
