// What Settings says about updates: the description of the update state. Pure.
import type { UpdateStatus } from "../state/updates";

// "today at 09:30", "yesterday at 18:05", else "on 3 Nov": calendar days in the user's locale.
export function checkedWhen(at: number, now: number, locale?: string): string {
  const day = (t: number) => new Date(new Date(t).toDateString()).getTime();
  const days = Math.round((day(now) - day(at)) / 86_400_000);
  const time = new Date(at).toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
  if (days === 0) return `today at ${time}`;
  if (days === 1) return `yesterday at ${time}`;
  return `on ${new Date(at).toLocaleDateString(locale, { day: "numeric", month: "short" })}`;
}

export function updateDescription(status: UpdateStatus, lastChecked: number | null, now: number, locale?: string): string {
  switch (status.kind) {
    case "idle":
      return lastChecked === null ? "Not checked yet." : `Up to date. Checked ${checkedWhen(lastChecked, now, locale)}.`;
    case "checking":
      return "Checking…";
    case "current":
      return "Up to date.";
    case "downloading":
      return `Downloading ${status.version}…` + (status.total ? ` ${Math.round((100 * status.received) / status.total)}%` : "");
    case "ready":
      return `Version ${status.version} is ready to install.`;
    case "installing":
      return `Installing ${status.version}…`;
    case "error":
      return "Couldn't check for updates. Check your connection and try again.";
  }
}
