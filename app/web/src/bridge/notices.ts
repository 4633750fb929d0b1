// The notice queue (toasts) and the one rule by which a failed call reaches the user.
import { create } from "zustand";

export type Notice = {
  id: number;
  message: string;
  error: boolean;
  sticky: boolean;
  action?: { label: string; run: () => void };
};

export const useNotices = create<{ notices: Notice[] }>(() => ({ notices: [] }));

let nextId = 1;
const timers = new Map<number, ReturnType<typeof setTimeout>>();

export const NOTICE_MS = 6000;

export function showNotice(
  message: string,
  options: { error?: boolean; sticky?: boolean; action?: Notice["action"] } = {},
): number {
  const notice: Notice = { id: nextId++, message, error: !!options.error, sticky: !!options.sticky, action: options.action };
  useNotices.setState(({ notices }) => ({ notices: [...notices.slice(-2), notice] }));
  if (!notice.error && !notice.sticky) timers.set(notice.id, setTimeout(() => dismissNotice(notice.id), NOTICE_MS));
  return notice.id;
}

export function updateNotice(id: number, message: string): void {
  useNotices.setState(({ notices }) => ({ notices: notices.map((n) => (n.id === id ? { ...n, message } : n)) }));
}

export function dismissNotice(id: number): void {
  const t = timers.get(id);
  if (t !== undefined) clearTimeout(t);
  timers.delete(id);
  const { notices } = useNotices.getState();
  if (notices.some((n) => n.id === id)) useNotices.setState({ notices: notices.filter((n) => n.id !== id) });
}

// The detail of an error as the user reads it: one leading "access denied: " or
// "invalid input: " says nothing the prefix does not already say.
export function errorDetail(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  for (const lead of ["access denied: ", "invalid input: "]) if (text.startsWith(lead)) return text.slice(lead.length);
  return text;
}

export function reportError(prefix: string, error: unknown): number {
  console.error(prefix, error);
  return showNotice(`${prefix} ${errorDetail(error)}`, { error: true });
}
