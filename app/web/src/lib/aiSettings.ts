// The rules of the AI chat settings: model names as people read them, the kinds of listing
// errors, the option lists of the model selects and which text the API key row shows. Pure.
import type { KeySource } from "../bridge/native";

export type Option = { value: string; label: string };

const cap = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

// "claude-sonnet-4-5" reads "Claude Sonnet 4.5", "claude-opus-4" "Claude Opus 4"; anything else
// (a dated id, an Ollama tag) as it is.
export function friendlyModel(name: string): string {
  const m = /^claude-([a-z]+)-(\d+)(?:-(\d))?$/.exec(name);
  if (!m) return name;
  return `Claude ${cap(m[1])} ${m[2]}${m[3] ? `.${m[3]}` : ""}`;
}

export type OllamaError = "unreachable" | "failed";
export type AnthropicError = "offline" | "rejected" | "failed";

export function ollamaErrorKind(error: string): OllamaError {
  return error.startsWith("Couldn't reach Ollama") ? "unreachable" : "failed";
}

export function anthropicErrorKind(error: string): AnthropicError {
  if (error.startsWith("Couldn't reach the Anthropic API")) return "offline";
  if (/x-api-key|authentication|api key/i.test(error) || /\b(401|403)\b/.test(error)) return "rejected";
  return "failed";
}

const unique = (names: string[]) => [...new Set(names.filter(Boolean))];

// "None", then the saved model when the list lacks it, then the listed ones.
export function ollamaOptions(saved: string, listed: string[]): Option[] {
  const names = unique([...(saved && !listed.includes(saved) ? [saved] : []), ...listed]);
  return [{ value: "", label: "None (only find notes)" }, ...names.map((n) => ({ value: n, label: n }))];
}

// The known models, the current one and the listed ones, once each; the default is marked.
export function anthropicOptions(known: string[], current: string, listed: string[], recommended: string): Option[] {
  return unique([...known, current, ...listed]).map((n) => ({ value: n, label: friendlyModel(n) + (n === recommended ? " (recommended)" : "") }));
}

export function claudeCodeOptions(known: string[], saved: string): Option[] {
  return [{ value: "", label: "Same as Claude Code" }, ...unique([...known, saved]).map((n) => ({ value: n, label: friendlyModel(n) }))];
}

// Which description the API key row shows: the first that applies.
export function keyDescription(fetchError: AnthropicError | null, source: KeySource): "rejected" | "offline" | KeySource {
  if (fetchError === "rejected" || fetchError === "offline") return fetchError;
  return source;
}
