// Which back end writes answers in the AI chat, as the settings allow it: Ollama with a chosen
// model, Anthropic with a key (saved, else ANTHROPIC_API_KEY), or the Claude Code program when
// it can be found; none when the chosen provider cannot run.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/settings.h"

namespace qv::desktop {

struct OllamaBackend {
  std::string url;
  std::string model;
};

struct AnthropicBackend {
  std::string key;
  std::optional<std::string> workspace;  // ANTHROPIC_WORKSPACE_ID
  std::string model;
};

struct ClaudeCodeBackend {
  std::filesystem::path program;
  std::optional<std::string> model;
};

using AnswerBackend = std::variant<OllamaBackend, AnthropicBackend, ClaudeCodeBackend>;

std::optional<AnswerBackend> answer_backend(const Settings& settings);

// The Anthropic key the settings give (saved, else ANTHROPIC_API_KEY), trimmed; none when blank.
std::optional<std::string> anthropic_key(const Settings& settings);
// ANTHROPIC_API_KEY trimmed, none when unset or blank.
std::optional<std::string> anthropic_env_key();

// A command as a program: trimmed; a path with a folder part when it is a file; a bare name
// searched in the PATH folders as an executable file.
std::optional<std::filesystem::path> find_program(std::string_view command);

}  // namespace qv::desktop
