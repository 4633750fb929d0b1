import { describe, expect, it } from "vitest";
import type { EngineStatus, Presence } from "../bridge/facade";
import { engineLines } from "./engine";

const session = (client: string, pid: number, via: string | null): Presence => ({
  pid, client, client_info: null, version: "1.0.0", exe: "/bin/quillvane", cortex: "/c", cwd: null, started: "", seen: "", last_call: null, via,
});
const host = { url: "http://127.0.0.1:7411", pid: 40, version: "1.2.0" };
const NOW = 1_000_000;

describe("engine lines", () => {
  it.each<[string, EngineStatus, string, string]>([
    ["no host, no lease", { pid: 1, host: null, lease: null, sessions: [] }, "nobody yet", "not running"],
    ["the host embeds", { pid: 1, host, lease: { pid: 40, holder: "h", heartbeat: NOW - 2600 }, sessions: [] }, "the host, lease renewed 3 s ago", "http://127.0.0.1:7411 · process 40 · 1.2.0"],
    ["another process embeds", { pid: 1, host: { ...host, version: null }, lease: { pid: 77, holder: "x", heartbeat: NOW }, sessions: [] }, "process 77, lease renewed 0 s ago", "http://127.0.0.1:7411 · process 40 · version unknown"],
  ])("%s", (_, status, embedder, hostLine) => {
    const lines = engineLines(status, NOW);
    expect([lines.embedder, lines.host]).toEqual([embedder, hostLine]);
  });

  it("says how each session reaches an engine", () => {
    const lines = engineLines({ pid: 1, host, lease: null, sessions: [session("claude-code", 5, "app"), session("codex", 6, null)] }, NOW);
    expect(lines.sessions).toEqual(["claude-code · process 5 · through the host", "codex · process 6 · own engine"]);
  });
});
