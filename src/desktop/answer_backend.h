// Which back end writes answers in the AI chat, as the settings allow it: Ollama with a chosen
// model, Anthropic with a key (saved, else ANTHROPIC_API_KEY), or the Claude Code program when
// it can be found; none when the chosen provider cannot run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agents/ask/answers.h"
#include "desktop/settings.h"

namespace qv::desktop {

using answers::AnthropicBackend;  // the workspace from ANTHROPIC_WORKSPACE_ID
using answers::OllamaBackend;

// The Claude Code program; the rest of its run's configuration is the answer's own.
struct ClaudeCodeBackend {
  std::filesystem::path program;
  std::optional<std::string> model;
};

using AnswerBackend = std::variant<OllamaBackend, AnthropicBackend, ClaudeCodeBackend>;

std::optional<AnswerBackend> answer_backend(const Settings& settings);

// The Anthropic key the settings give (saved, else ANTHROPIC_API_KEY), trimmed; none when blank.
std::optional<std::string> anthropic_key(const Settings& settings);
// The key with ANTHROPIC_WORKSPACE_ID (trimmed, when set); none without a key.
std::optional<anthropic::Credentials> anthropic_credentials(const Settings& settings);
// ANTHROPIC_API_KEY trimmed, none when unset or blank.
std::optional<std::string> anthropic_env_key();

}  // namespace qv::desktop
