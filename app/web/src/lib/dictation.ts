// Dictation's rules on the page side, pure: what the application's status means, the download
// offer's size and progress texts, the text a recognition message puts into the note, and which
// keys stop a dictation. The client (src/notes/dictation.ts) applies them to an editor.

export type DictationStatus = { available: boolean; reason: string | null; model_installed: boolean; model_bytes: number };
export type DictationEvent =
  | { kind: "level"; value: number }
  | { kind: "text"; committed: string; partial: string }
  | { kind: "error"; message: string }
  | { kind: "end" };

export type Readiness = { state: "ready" } | { state: "needs-model"; bytes: number } | { state: "unavailable"; reason: string };

export const NOT_IN_BUILD = "Dictation isn't available in this build.";
export const NEEDS_APP = "Dictation needs the Quillvane desktop app.";

export function readinessOf(status: DictationStatus): Readiness {
  if (!status.available) return { state: "unavailable", reason: status.reason ?? NOT_IN_BUILD };
  if (status.model_installed) return { state: "ready" };
  return { state: "needs-model", bytes: status.model_bytes };
}

// "488 MB", "1 KB": megabytes from a million bytes on, else kilobytes, at least 1.
export function sizeText(bytes: number): string {
  if (bytes >= 1_000_000) return `${Math.round(bytes / 1_000_000)} MB`;
  return `${Math.max(1, Math.round(bytes / 1000))} KB`;
}

export function offerText(bytes: number): string {
  return `Dictation runs on this computer. It needs a speech model first, a one-time ${sizeText(bytes)} download.`;
}

export function progressText(received: number, total: number): string {
  const percent = total === 0 ? 0 : Math.round((received / total) * 100);
  return `Downloading the speech model… ${percent}%`;
}

// The separator put before dictated text: a space after a character that is not white space.
export function leadingSeparator(before: string | undefined): string {
  return before !== undefined && before !== "" && !/\s/.test(before) ? " " : "";
}

// What the dictated span holds after a text message: the settled and the provisional text joined
// by one space, behind the separator; nothing at all when both are empty.
export function dictatedText(committed: string, partial: string, separator: string): string {
  const text = [committed, partial].filter((t) => t !== "").join(" ");
  return text === "" ? "" : separator + text;
}

// Escape, or a key that types one character without Ctrl or Meta, stops a dictation.
export function stopsDictation(e: { key: string; ctrlKey: boolean; metaKey: boolean }): boolean {
  if (e.key === "Escape") return true;
  return [...e.key].length === 1 && !e.ctrlKey && !e.metaKey;
}
