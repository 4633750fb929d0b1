// The feedback panel's state: its draft (kind, message, contact), whether a send is under way,
// the last failure, and the dry run of the browser demo, which logs what it would send. The
// contact is remembered across restarts; the draft until a send succeeds.
import { create } from "zustand";
import { api, insideApp } from "../bridge/facade";
import { showNotice } from "../bridge/notices";
import { readStorage, writeStorage } from "./persist";

export type FeedbackKind = "bug" | "idea" | "other";

export const FEEDBACK_KINDS: { value: FeedbackKind; label: string; placeholder: string }[] = [
  { value: "bug", label: "Bug", placeholder: "What happened, and what did you expect?" },
  { value: "idea", label: "Idea", placeholder: "What would make Quillvane better for you?" },
  { value: "other", label: "Other", placeholder: "Anything on your mind." },
];

const CONTACT_KEY = "quillvane.feedback.contact";

function rememberedContact(): string {
  try {
    const stored = JSON.parse(readStorage(CONTACT_KEY) ?? "null") as { contact?: unknown } | null;
    return typeof stored?.contact === "string" ? stored.contact : "";
  } catch {
    return "";
  }
}

type FeedbackState = {
  open: boolean;
  kind: FeedbackKind;
  message: string;
  contact: string;
  sending: boolean;
  error: string | null;
  dryRun: boolean;
};

export const useFeedback = create<FeedbackState>(() => ({
  open: false,
  kind: "bug",
  message: "",
  contact: rememberedContact(),
  sending: false,
  error: null,
  dryRun: !insideApp,
}));

export function openFeedback(kind?: FeedbackKind): void {
  useFeedback.setState((s) => ({ open: true, error: null, kind: kind ?? s.kind }));
}

export function closeFeedback(): void {
  useFeedback.setState({ open: false });
}

export function editFeedback(fields: Partial<Pick<FeedbackState, "kind" | "message" | "contact">>): void {
  useFeedback.setState({ ...fields, error: null });
}

// Sends the draft once (a send under way or an empty message does nothing); true when sent.
export async function submitFeedback(): Promise<boolean> {
  const s = useFeedback.getState();
  const message = s.message.trim();
  if (!message || s.sending) return false;
  const contact = s.contact.trim();
  useFeedback.setState({ sending: true, error: null });
  try {
    if (s.dryRun) {
      console.log("Feedback (dry run, not sent)", { kind: s.kind, message, contact: contact || null });
      await new Promise((done) => setTimeout(done, 600));
    } else {
      await api.sendFeedback(s.kind, message, contact || null);
    }
  } catch (e) {
    useFeedback.setState({ sending: false, error: e instanceof Error ? e.message : String(e) });
    return false;
  }
  writeStorage(CONTACT_KEY, JSON.stringify({ contact }));
  useFeedback.setState({ sending: false, open: false, message: "", contact });
  showNotice("Thanks! Your feedback was sent.");
  return true;
}
