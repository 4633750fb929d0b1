/*
 * Works out from the settings and the environment which back end can write an answer, with the
 * values it needs already filled in. Nothing is cached, so a changed setting or variable counts
 * from the next call.
 */
#include "desktop/answer_backend.h"

#include <cstdlib>

#include "agents/ask/claude_code.h"
#include "base/unicode.h"
#include "desktop/records.h"

namespace qv::desktop {

namespace {

std::optional<std::string> env_trimmed(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string_view t = unicode::trim(value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

std::optional<std::string> anthropic_env_key() { return env_trimmed("ANTHROPIC_API_KEY"); }

std::optional<std::string> anthropic_key(const Settings& settings) {
  // A saved key decides alone, even when blank: with "  " saved and ANTHROPIC_API_KEY set, the
  // result is still none. The environment counts only when no key is saved.
  if (settings.anthropic_api_key) {
    std::string_view t = unicode::trim(*settings.anthropic_api_key);
    if (!t.empty()) return std::string(t);
    return std::nullopt;
  }
  return anthropic_env_key();
}

std::optional<anthropic::Credentials> anthropic_credentials(const Settings& settings) {
  auto key = anthropic_key(settings);
  if (!key) return std::nullopt;
  return anthropic::Credentials{*key, env_trimmed("ANTHROPIC_WORKSPACE_ID")};
}

std::optional<AnswerBackend> answer_backend(const Settings& s) {
  switch (s.answer_provider) {
    case Provider::ollama:
      // The address has a default but the model has none, so without a chosen model this provider
      // cannot run.
      if (!s.ollama_model) return std::nullopt;
      return OllamaBackend{s.ollama_url.value_or(std::string(kDefaultOllamaUrl)), *s.ollama_model};
    case Provider::anthropic: {
      auto credentials = anthropic_credentials(s);
      if (!credentials) return std::nullopt;
      return AnthropicBackend{std::move(*credentials), s.anthropic_model.value_or(std::string(kDefaultAnthropicModel))};
    }
    case Provider::claude_code: {
      auto program = claude_code::which(s.claude_code_command.value_or(std::string(kDefaultClaudeCommand)));
      if (!program) return std::nullopt;
      return ClaudeCodeBackend{*program, s.claude_code_model};
    }
  }
  // Each case above returns, so this is reached only by a value outside the enumerators.
  return std::nullopt;
}

}  // namespace qv::desktop
