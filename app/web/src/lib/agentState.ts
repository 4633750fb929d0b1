// What the title bar, the cortex picker and Settings say about agent memory, derived from the
// doctor report and the brief. Also the small texts they share. Pure.
import type { Brief, Presence, Report } from "../bridge/native";

export type StateLine = { state: "ok" | "off" | "attention"; status: string; detail: string | null };

export const windows = typeof navigator !== "undefined" && /Win/.test(navigator.platform);

export function sameFolder(a: string, b: string, onWindows = windows): boolean {
  const norm = (p: string) => {
    const s = p.replace(/\\/g, "/").replace(/\/+$/, "");
    return onWindows ? s.toLowerCase() : s;
  };
  return norm(a) === norm(b);
}

export function folderName(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, "");
  const seg = trimmed.slice(Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\")) + 1);
  return seg || path;
}

export function sessionsOf(live: Presence[], cortex: string, onWindows = windows): Presence[] {
  return live.filter((p) => p.client !== "ask" && sameFolder(p.cortex, cortex, onWindows));
}

export function sessionCount(n: number, suffix?: string): string {
  return (n === 1 ? "1 session" : `${n} sessions`) + (suffix ? ` ${suffix}` : "");
}

export function agentCortex(brief: Brief | null): string | null {
  return brief && brief.enabled ? brief.cortex : null;
}

export function stateLine(report: Report | null, brief: Brief | null): StateLine {
  if (report) {
    switch (report.status) {
      case "connected": {
        const n = report.live.filter((p) => p.client !== "ask").length;
        return { state: "ok", status: "Connected", detail: n ? `${sessionCount(n)} running.` : "No sessions running." };
      }
      case "off":
        return { state: "off", status: "Off", detail: "New agent sessions start without memory." };
      case "needs_repair":
        return { state: "attention", status: "Needs repair", detail: "Part of the connection is out of date." };
      case "no_cortex":
        return { state: "attention", status: "Not connected", detail: "Choose a cortex for agents first." };
      case "not_connected":
        return report.claude_found
          ? { state: "attention", status: "Not connected", detail: "Connect to give Claude Code memory in every project." }
          : { state: "attention", status: "Not installed", detail: "Install Claude Code, then come back to connect it." };
    }
  }
  if (brief && !brief.enabled) return { state: "off", status: "Off", detail: "New agent sessions start without memory." };
  return { state: brief ? "ok" : "attention", status: "Checking…", detail: null };
}

// The problems box and its action, when it applies.
export function problemsBox(report: Report | null): { action: "Connect" | "Repair" | null } | null {
  if (!report) return null;
  if (report.status === "needs_repair") return { action: "Repair" };
  if (report.status === "not_connected" && report.claude_found) return { action: report.agents?.cortex ? "Connect" : null };
  return null;
}

export function relativeTime(stamp: string, now: number): string {
  const t = Date.parse(stamp);
  if (Number.isNaN(t)) return stamp;
  const s = (now - t) / 1000;
  if (s < 60) return "just now";
  if (s < 3600) return `${Math.round(s / 60)} min ago`;
  if (s < 86400) return `${Math.round(s / 3600)} h ago`;
  const days = Math.round(s / 86400);
  if (s < 30 * 86400) return days === 1 ? "yesterday" : `${days} days ago`;
  return new Date(t).toLocaleDateString();
}

export function vaultAge(lastOpened: number, now: number): string {
  const days = Math.floor((now - lastOpened) / 86_400_000);
  if (days <= 0) return "today";
  if (days === 1) return "yesterday";
  if (days < 30) return `${days} days ago`;
  const months = Math.floor(days / 30);
  if (months === 1) return "a month ago";
  if (months < 12) return `${months} months ago`;
  const years = Math.floor(months / 12);
  return years === 1 ? "a year ago" : `${years} years ago`;
}

// A path shortened in the middle to fit a width, whole segments at a time.
export function shortenPath(path: string, fits: (text: string) => boolean): string {
  if (fits(path)) return path;
  const sep = path.includes("\\") ? "\\" : "/";
  const segs = path.split(sep);
  if (segs.length < 3) return path;
  for (let t = segs.length - 2; t >= 1; t--) {
    for (let h = Math.min(2, segs.length - t - 1); h >= 1; h--) {
      const text = [...segs.slice(0, h), "…", ...segs.slice(segs.length - t)].join(sep);
      if (fits(text)) return text;
    }
  }
  return [segs[0], "…", segs[segs.length - 1]].join(sep);
}

// The notice after a repair or a connect: "connected" only when the connection now is; otherwise
// what the resulting state says.
export function repairNotice(report: Report): string {
  switch (report.status) {
    case "connected":
      return "Claude Code is connected.";
    case "off":
      return "Agent memory is off. New sessions start without it.";
    case "no_cortex":
      return "Claude Code isn't connected yet. Choose a cortex for agents first.";
    default:
      return "Some of it couldn't be fixed. See Details in Settings › Agents.";
  }
}
