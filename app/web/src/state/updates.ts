// The application's updates: the stored preferences (check automatically, count this
// installation), the check and download, the ready update and its install.
import { api, insideApp } from "../bridge/facade";
import { persisted } from "./persist";

export type UpdateStatus =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "current" }
  | { kind: "downloading"; version: string; received: number; total: number | null }
  | { kind: "ready"; version: string }
  | { kind: "installing"; version: string }
  | { kind: "error"; message: string };

type Updates = { auto: boolean; count: boolean; lastChecked: number | null; status: UpdateStatus; simulated: boolean };

export const useUpdates = persisted<Updates>(
  "quillvane.updates",
  { auto: true, count: true, lastChecked: null, status: { kind: "idle" }, simulated: false },
  (s) => ({
    auto: s.auto !== false,
    count: s.count !== false,
    lastChecked: typeof s.lastChecked === "number" ? s.lastChecked : null,
  }),
  ({ auto, count, lastChecked }) => ({ auto, count, lastChecked }),
);

const set = (status: UpdateStatus) => useUpdates.setState({ status });
let running: Promise<void> | null = null;

export function checkForUpdate(): Promise<void> {
  const s = useUpdates.getState();
  if (!insideApp || s.simulated || s.status.kind === "ready" || s.status.kind === "installing") return Promise.resolve();
  running ??= (async () => {
    set({ kind: "checking" });
    try {
      const info = await api.updateCheck(useUpdates.getState().count);
      useUpdates.setState({ lastChecked: Date.now() });
      if (!info) return set({ kind: "current" });
      set({ kind: "downloading", version: info.version, received: 0, total: null });
      await api.updateDownload((p) => set({ kind: "downloading", version: info.version, received: p.received, total: p.total }));
      set({ kind: "ready", version: info.version });
    } catch (e) {
      set({ kind: "error", message: e instanceof Error ? e.message : String(e) });
    }
  })().finally(() => (running = null));
  return running;
}

export async function installUpdate(): Promise<void> {
  const s = useUpdates.getState();
  if (s.status.kind !== "ready") return;
  if (s.simulated) return useUpdates.setState({ status: { kind: "idle" }, simulated: false });
  set({ kind: "installing", version: s.status.version });
  try {
    await api.updateInstall();
  } catch (e) {
    set({ kind: "error", message: e instanceof Error ? e.message : String(e) });
  }
}

export function setAutoUpdate(auto: boolean): void {
  useUpdates.setState({ auto });
  if (auto) void checkForUpdate();
}

const DAY = 24 * 3_600_000;

// Inside the application: a check 5 s after start, then every hour when the last one is a day old.
export function startUpdateSchedule(): void {
  if (!insideApp) return;
  setTimeout(() => useUpdates.getState().auto && void checkForUpdate(), 5000);
  setInterval(() => {
    const { auto, lastChecked } = useUpdates.getState();
    if (auto && (lastChecked === null || Date.now() - lastChecked >= DAY)) void checkForUpdate();
  }, 3_600_000);
}
