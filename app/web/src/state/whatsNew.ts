// When "What's new" shows, and the last version the user has seen.
import { create } from "zustand";
import { RELEASE_NOTES } from "../lib/releaseNotes";
import { autoOpen, onDemand, type Release } from "../lib/version";
import { persisted } from "./persist";

export const useLastSeen = persisted<{ version: string | null }>("quillvane.whatsNew.lastSeen", { version: null }, (s) => ({
  version: typeof s.version === "string" ? s.version : null,
}));
export const useWhatsNew = create<{ shown: null | { versions: Release[]; current: string } }>(() => ({ shown: null }));

// The running version: the application's, else the newest release's.
export async function runningVersion(): Promise<string> {
  const shell = (window as { __QUILLVANE__?: { version?: () => Promise<string> } }).__QUILLVANE__;
  if (shell?.version) {
    try {
      return await shell.version();
    } catch {
      // fall back to the notes
    }
  }
  return RELEASE_NOTES[0]?.version ?? "0.0.0";
}

export async function offerWhatsNew(firstRun: boolean): Promise<void> {
  const current = await runningVersion();
  const r = autoOpen(RELEASE_NOTES, current, useLastSeen.getState().version, firstRun);
  if (!r) return;
  if ("record" in r) useLastSeen.setState({ version: r.record });
  else useWhatsNew.setState({ shown: { versions: r.show, current } });
}

export async function showWhatsNew(since: string | null = null): Promise<void> {
  const current = await runningVersion();
  useWhatsNew.setState({ shown: { versions: onDemand(RELEASE_NOTES, current, since), current } });
}

export function closeWhatsNew(): void {
  const shown = useWhatsNew.getState().shown;
  if (shown) useLastSeen.setState({ version: shown.current });
  useWhatsNew.setState({ shown: null });
}
