// The engine's state as the developer panel shows it: who embeds and when the lease was last
// renewed, the shared host, and each session and how it reaches an engine. Pure.
import type { EngineStatus } from "../bridge/facade";

export function engineLines(s: EngineStatus, now: number): { embedder: string; host: string; sessions: string[] } {
  const lease = s.lease;
  const who = !lease ? "nobody yet" : s.host && lease.pid === s.host.pid ? "the host" : `process ${lease.pid}`;
  const embedder = lease ? `${who}, lease renewed ${Math.max(0, Math.round((now - lease.heartbeat) / 1000))} s ago` : who;
  const host = s.host ? `${s.host.url} · process ${s.host.pid} · ${s.host.version ?? "version unknown"}` : "not running";
  const sessions = s.sessions.map((p) => `${p.client} · process ${p.pid} · ${p.via === "app" ? "through the host" : "own engine"}`);
  return { embedder, host, sessions };
}
