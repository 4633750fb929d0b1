import { describe, expect, it } from "vitest";
import type { Brief, Presence, Report } from "../bridge/native";
import { folderName, problemsBox, relativeTime, repairNotice, sameFolder, shortenPath, stateLine, vaultAge } from "./agentState";

const presence = (client: string, cortex = "/c"): Presence =>
  ({ pid: 1, client, client_info: null, version: "1", exe: "q", cortex, cwd: null, started: "", seen: "", last_call: null, via: null });
const report = (status: Report["status"], extra: Partial<Report> = {}): Report => ({
  exe: "q", version: "1", status, agents: { version: 1, enabled: true, cortex: "/c" }, cortex_exists: true, claude_found: true,
  registrations: [], hooks: [], harnesses: [], live: [], engine: null, problems: [], ...extra,
});
const brief = (enabled: boolean): Brief => ({ enabled, cortex: "/c", live: [] });

describe("agent state line", () => {
  it.each([
    ["connected with sessions", report("connected", { live: [presence("claude-code"), presence("codex"), presence("ask")] }), null, ["ok", "Connected", "2 sessions running."]],
    ["connected with only ask", report("connected", { live: [presence("ask")] }), null, ["ok", "Connected", "No sessions running."]],
    ["off", report("off"), null, ["off", "Off", "New agent sessions start without memory."]],
    ["needs repair", report("needs_repair"), null, ["attention", "Needs repair", "Part of the connection is out of date."]],
    ["no cortex", report("no_cortex"), null, ["attention", "Not connected", "Choose a cortex for agents first."]],
    ["not connected", report("not_connected"), null, ["attention", "Not connected", "Connect to give Claude Code memory in every project."]],
    ["not installed", report("not_connected", { claude_found: false }), null, ["attention", "Not installed", "Install Claude Code, then come back to connect it."]],
    ["brief off", null, brief(false), ["off", "Off", "New agent sessions start without memory."]],
    ["brief on", null, brief(true), ["ok", "Checking…", null]],
    ["nothing yet", null, null, ["attention", "Checking…", null]],
  ] as const)("%s", (_, r, b, expected) => {
    const line = stateLine(r, b);
    expect([line.state, line.status, line.detail]).toEqual(expected);
  });

  it("offers Connect only with a chosen cortex, Repair when it needs repair", () => {
    expect(problemsBox(report("needs_repair"))).toEqual({ action: "Repair" });
    expect(problemsBox(report("not_connected"))).toEqual({ action: "Connect" });
    expect(problemsBox(report("not_connected", { agents: null }))).toEqual({ action: null });
    expect(problemsBox(report("connected"))).toBeNull();
  });
});

describe("the notice after a repair or a connect", () => {
  // "Connected" only when the connection now is: a repair that leaves agents off says so.
  it.each([
    ["connected", "Claude Code is connected."],
    ["off", "Agent memory is off. New sessions start without it."],
    ["no_cortex", "Claude Code isn't connected yet. Choose a cortex for agents first."],
    ["needs_repair", "Some of it couldn't be fixed. See Details in Settings › Agents."],
    ["not_connected", "Some of it couldn't be fixed. See Details in Settings › Agents."],
  ] as const)("%s: %s", (status, notice) => expect(repairNotice(report(status))).toBe(notice));
});

describe("texts", () => {
  it("compares folders as Windows does only there", () => {
    expect(sameFolder("C:\\Users\\a\\Notes", "c:/users/a/notes/", true)).toBe(true);
    expect(sameFolder("/home/a/Notes", "/home/a/notes", false)).toBe(false);
    expect(sameFolder("/home/a/notes/", "/home/a/notes", false)).toBe(true);
    expect(folderName("/home/a/Notes/")).toBe("Notes");
    expect(folderName("C:\\Notes")).toBe("Notes");
  });

  const now = Date.UTC(2026, 11, 1, 12);
  it.each([
    [30_000, "just now"],
    [5 * 60_000, "5 min ago"],
    [3 * 3_600_000, "3 h ago"],
    [86_400_000, "yesterday"],
    [5 * 86_400_000, "5 days ago"],
  ])("%d ms ago reads %s", (ago, text) => {
    expect(relativeTime(new Date(now - ago).toISOString(), now)).toBe(text);
  });

  it.each([
    [0, "today"],
    [1, "yesterday"],
    [29, "29 days ago"],
    [45, "a month ago"],
    [90, "3 months ago"],
    [400, "a year ago"],
    [800, "2 years ago"],
  ])("a vault opened %d days ago", (days, text) => {
    expect(vaultAge(now - days * 86_400_000, now)).toBe(text);
  });
});

describe("shortenPath", () => {
  it.each([
    ["/home/ann/notes", 40, "/home/ann/notes"],
    ["/home/ann/work/projects/atlas", 24, "/…/work/projects/atlas"],
    ["/home/ann/work/projects/atlas", 12, "/…/atlas"],
    ["C:\\Users\\ann\\Notes\\Atlas", 18, "C:\\…\\Notes\\Atlas"],
    ["a/b", 1, "a/b"],
  ])("%s in %d characters is %s", (path, width, expected) => {
    expect(shortenPath(path, (t) => t.length <= width)).toBe(expected);
  });
});
