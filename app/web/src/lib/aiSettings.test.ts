import { describe, expect, it } from "vitest";
import { anthropicErrorKind, anthropicOptions, claudeCodeOptions, friendlyModel, keyDescription, ollamaErrorKind, ollamaOptions } from "./aiSettings";

describe("AI chat settings", () => {
  it.each([
    ["claude-sonnet-4-5", "Claude Sonnet 4.5"],
    ["claude-opus-4", "Claude Opus 4"],
    ["claude-haiku-4-12", "claude-haiku-4-12"],
    ["claude-3-5-haiku-20241022", "claude-3-5-haiku-20241022"],
    ["qwen3:8b", "qwen3:8b"],
  ])("shows %s as %s", (name, shown) => expect(friendlyModel(name)).toBe(shown));

  it.each([
    ["Couldn't reach the Anthropic API: connection refused", "offline"],
    ["Anthropic refused the request: HTTP 401: invalid x-api-key", "rejected"],
    ["authentication_error", "rejected"],
    ["Invalid API Key", "rejected"],
    ["HTTP 403 forbidden", "rejected"],
    ["HTTP 4010 odd", "failed"],
    ["overloaded (HTTP 529)", "failed"],
  ])("takes the Anthropic error %j as %s", (error, kind) => expect(anthropicErrorKind(error)).toBe(kind));

  it("takes an Ollama error beginning \"Couldn't reach Ollama\" as unreachable, others as failed", () => {
    expect(ollamaErrorKind("Couldn't reach Ollama at http://127.0.0.1:11434")).toBe("unreachable");
    expect(ollamaErrorKind("Ollama answered 500")).toBe("failed");
  });

  it("offers a saved Ollama model that is no longer listed, first", () => {
    expect(ollamaOptions("gone:1b", ["qwen3:8b"]).map((o) => o.value)).toEqual(["", "gone:1b", "qwen3:8b"]);
    expect(ollamaOptions("qwen3:8b", ["qwen3:8b"]).map((o) => o.value)).toEqual(["", "qwen3:8b"]);
  });

  it("lists Claude models once each, the default marked, and Claude Code's with its own default first", () => {
    const options = anthropicOptions(["claude-sonnet-4-5", "claude-opus-4-1"], "claude-sonnet-4-5", ["claude-opus-4-1", "claude-x"], "claude-sonnet-4-5");
    expect(options.map((o) => o.label)).toEqual(["Claude Sonnet 4.5 (recommended)", "Claude Opus 4.1", "claude-x"]);
    expect(claudeCodeOptions(["claude-opus-4-1"], "").map((o) => o.label)).toEqual(["Same as Claude Code", "Claude Opus 4.1"]);
  });

  it("describes the key by the fetch's failure first, then by where the key comes from", () => {
    expect(keyDescription("rejected", "settings")).toBe("rejected");
    expect(keyDescription("offline", "env")).toBe("offline");
    expect(keyDescription("failed", "env")).toBe("env");
    expect(keyDescription(null, "none")).toBe("none");
  });
});
