// The persisted-store rule: a store's persisted fields live in local storage as JSON
// {state, version 0}, read once at start (a stored state that is not an object gives the
// default; otherwise the default overlaid with what the parse keeps) and written on every
// change. Storage that is missing or broken reads as empty and drops writes.
import { create, type StoreApi, type UseBoundStore } from "zustand";

export function readStorage(key: string, session = false): string | null {
  try {
    return (session ? sessionStorage : localStorage).getItem(key);
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string | null, session = false): void {
  try {
    const s = session ? sessionStorage : localStorage;
    if (value === null) s.removeItem(key);
    else s.setItem(key, value);
  } catch {
    // Storage is a convenience: a failed write is dropped.
  }
}

export function loadPersisted<T extends object>(key: string, defaults: T, parse?: (stored: Record<string, unknown>) => Partial<T> | undefined): T {
  const text = readStorage(key);
  if (text === null) return { ...defaults };
  try {
    const wrapper = JSON.parse(text) as { state?: unknown };
    const state = wrapper?.state;
    if (typeof state !== "object" || state === null || Array.isArray(state)) return { ...defaults };
    const kept = parse ? parse(state as Record<string, unknown>) : (state as Partial<T>);
    return kept ? { ...defaults, ...kept } : { ...defaults };
  } catch {
    return { ...defaults };
  }
}

export function persisted<T extends object>(
  key: string,
  defaults: T,
  parse?: (stored: Record<string, unknown>) => Partial<T> | undefined,
  pick: (state: T) => Partial<T> = (s) => s,
): UseBoundStore<StoreApi<T>> {
  const store = create<T>(() => loadPersisted(key, defaults, parse));
  store.subscribe((state) => writeStorage(key, JSON.stringify({ state: pick(state), version: 0 })));
  return store;
}
