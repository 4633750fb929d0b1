// Shortcut keys: their labels and whether a key event matches them. Pure.

export type Keys = { key: string; mod?: boolean; ctrl?: boolean; shift?: boolean; alt?: boolean };
export type KeyEventLike = { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean };

const NAMES: Record<string, string> = {
  escape: "Esc",
  " ": "Space",
  space: "Space",
  arrowup: "↑",
  arrowdown: "↓",
  arrowleft: "←",
  arrowright: "→",
  enter: "Enter",
  backspace: "Backspace",
  delete: "Delete",
};
const MAC_NAMES: Record<string, string> = { enter: "↩", backspace: "⌫", delete: "⌦" };

export function keyName(key: string, mac: boolean): string {
  const k = key.toLowerCase();
  if (mac && MAC_NAMES[k]) return MAC_NAMES[k];
  if (NAMES[k]) return NAMES[k];
  if ([...key].length === 1) return key.toUpperCase();
  return key.charAt(0).toUpperCase() + key.slice(1);
}

export function keysLabel(keys: Keys, mac: boolean): string {
  const name = keyName(keys.key, mac);
  if (mac) return (keys.ctrl ? "⌃" : "") + (keys.alt ? "⌥" : "") + (keys.shift ? "⇧" : "") + (keys.mod ? "⌘" : "") + name;
  const parts: string[] = [];
  if (keys.mod || keys.ctrl) parts.push("Ctrl");
  if (keys.shift) parts.push("Shift");
  if (keys.alt) parts.push("Alt");
  parts.push(name);
  return parts.join("+");
}

export function matches(keys: Keys, e: KeyEventLike, mac: boolean): boolean {
  const ctrl = !!keys.ctrl || (!mac && !!keys.mod);
  const meta = mac && !!keys.mod;
  return (
    e.ctrlKey === ctrl &&
    e.metaKey === meta &&
    e.altKey === !!keys.alt &&
    e.shiftKey === !!keys.shift &&
    e.key.toLowerCase() === keys.key
  );
}

const SYMBOLS = ["⌃", "⌥", "⇧", "⌘"];

// A key label cut into the keys it names: at each "+" between keys ("Ctrl++" is Ctrl and +), or,
// for a label of symbols, into the modifier symbols and the rest.
export function keyParts(label: string): string[] {
  if (label.includes("+")) {
    const parts: string[] = [];
    let key = "";
    for (const ch of label) {
      if (ch === "+" && key) {
        parts.push(key);
        key = "";
      } else key += ch;
    }
    return key ? [...parts, key] : parts;
  }
  const parts: string[] = [];
  let rest = label;
  while (rest && SYMBOLS.includes(rest[0])) {
    parts.push(rest[0]);
    rest = rest.slice(1);
  }
  return rest ? [...parts, rest] : parts;
}

// Whether the keys are a Mac's: the platform, or the user agent when the platform is empty, names it.
export function isMacPlatform(platform: string, userAgent: string): boolean {
  return /mac/i.test(platform || userAgent);
}

const GLOBAL_SYMBOLS: Record<string, string> = { Ctrl: "⌃", Alt: "⌥", Shift: "⇧" };

// The keys of a global shortcut written "Ctrl+Alt+N", as shown one by one: symbols on a Mac,
// words elsewhere. Shown as one text they join with nothing on a Mac and with "+" elsewhere.
export function shortcutKeys(label: string, mac: boolean): string[] {
  const keys = keyParts(label);
  return mac ? keys.map((k) => GLOBAL_SYMBOLS[k] ?? k) : keys;
}

export const shortcutText = (label: string, mac: boolean): string => shortcutKeys(label, mac).join(mac ? "" : "+");
