// The design page's tokens: what kind of value a token holds and the group it is shown in. Pure.

export type TokenKind = "colour" | "shadow" | "length" | "other";

const COLOUR = /^(#[0-9a-f]{3,8}|(rgba?|hsla?|hwb|lab|lch|oklab|oklch|color-mix|color)\(|transparent$|currentcolor$)/i;
const LENGTH = /^(-?\d*\.?\d+(px|rem|em|%|vh|vw|ch)|0|calc\(.*\))$/i;
// Two lengths in a row then anything (a colour): a shadow; a blur filter counts too.
const SHADOW = /(^|,\s*)(inset\s+)?-?\d*\.?\d+(px)?\s+-?\d*\.?\d+px|^blur\(/i;

export function tokenKind(value: string): TokenKind {
  const v = value.trim();
  if (COLOUR.test(v)) return "colour";
  if (SHADOW.test(v)) return "shadow";
  if (LENGTH.test(v)) return "length";
  return "other";
}

const CONTROLS = /^--(btn|field|seg|switch|ghost|control|disabled)/;

// In order: a token goes to the first group whose test it meets.
export const TOKEN_GROUPS: { name: string; test: (name: string, kind: TokenKind) => boolean }[] = [
  { name: "Neutrals", test: (n) => /^--gray-\d+$/.test(n) },
  { name: "Palette", test: (n) => /^--(c-|accent)/.test(n) },
  { name: "Note types", test: (n) => /^--(type-[a-z]+|memory|decisions|facts|user|node)$/.test(n) },
  { name: "Surfaces, lines and text", test: (n, k) => k === "colour" && !CONTROLS.test(n) },
  { name: "Controls", test: (n) => CONTROLS.test(n) },
  { name: "Type scale", test: (n) => /^--(text-|weight-|tracking|sans|serif|mono)/.test(n) },
  { name: "Space", test: (n) => /^--space-/.test(n) },
  { name: "Radius", test: (n) => /^--(radius|roundness)/.test(n) },
  { name: "Shadows and blur", test: (n, k) => k === "shadow" || /^--(shadow|blur)/.test(n) },
  { name: "Layers", test: (n) => /^--layer-/.test(n) },
  { name: "Other", test: () => true },
];

export type Token = { name: string; kind: TokenKind };

// The tokens by group, each group in the order its tokens were declared; groups without tokens
// are left out. `valueOf` gives a token's value in the first theme.
export function groupTokens(names: string[], valueOf: (name: string) => string): { name: string; tokens: Token[] }[] {
  const groups = TOKEN_GROUPS.map((g) => ({ name: g.name, tokens: [] as Token[] }));
  for (const name of new Set(names)) {
    const kind = tokenKind(valueOf(name));
    groups[TOKEN_GROUPS.findIndex((g) => g.test(name, kind))].tokens.push({ name, kind });
  }
  return groups.filter((g) => g.tokens.length > 0);
}

// The build tool's own custom properties are not design tokens.
export const isDesignToken = (name: string) => name.startsWith("--") && !/^--(vite|tw)-/.test(name);
