// settings.json: the desktop application's choices (the open and recent cortexes, the terminal
// shell, the agent command, the answer back end with its Ollama, Anthropic and Claude Code
// settings, what to call the user), its exact text and its strict reading; and `General`, the
// part the Settings panel edits and sends back.
//
// Stored format: one JSON object, two-space indent, no line break after the closing brace, keys
// in the order of the struct; every key written every time (unset texts as null) except
// `anthropic_api_key`, written only while it holds a key (that is, only when no keychain can).
// Reading: unknown keys are skipped, missing keys take their defaults, a key given twice, a
// wrong type or an unknown provider make the whole file invalid. The command-line program reads
// `recent_cortexes` from it and the tray `cortex`.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mcp/json_reader.h"

namespace qv::desktop {

enum class Provider { ollama, anthropic, claude_code };

// "ollama", "anthropic", "claude_code".
std::string_view provider_name(Provider p);
// A string naming one of the three exactly, or an object whose one member is such a name with
// the value null.
std::expected<Provider, std::string> read_provider(const json::Value& v);

struct Settings {
  std::optional<std::string> cortex;
  std::vector<std::string> recent_cortexes;  // newest first, at most 8
  std::optional<std::string> shell;
  std::optional<std::string> agent_command;
  std::optional<std::string> ollama_url;
  std::optional<std::string> ollama_model;
  Provider answer_provider = Provider::ollama;
  std::optional<std::string> anthropic_api_key;
  std::optional<std::string> anthropic_model;
  std::optional<std::string> claude_code_command;
  std::optional<std::string> claude_code_model;
  std::optional<std::string> user_name;
  bool operator==(const Settings&) const = default;
};

// The file's text.
std::string serialize(const Settings& s);
// The whole text as Settings (an object, or an array of the values in key order); the reader's
// refusal with its position otherwise.
std::expected<Settings, json::ReadError> deserialize(std::string_view text);
// settings.json in the configuration folder, read as the application reads it when it starts:
// none when the file is missing or blank; FileError Read or Invalid when it can't be read or
// isn't valid (the application then opens with the defaults). The tray reads the open cortex
// with it, so that it names the cortex the application really opened.
std::expected<std::optional<Settings>, FileError> read_settings(const std::filesystem::path& config_dir);

struct General {
  std::optional<std::string> shell;
  std::optional<std::string> agent_command;
  std::optional<std::string> ollama_url;
  std::optional<std::string> ollama_model;
  Provider answer_provider = Provider::ollama;
  std::optional<std::string> anthropic_model;
  std::optional<std::string> claude_code_command;
  std::optional<std::string> claude_code_model;
};

// The `general` argument of save_settings: an object (answer_provider required, the texts
// absent or null for unset) or an array of exactly the eight values.
std::expected<General, std::string> read_general(const json::Value& v);

}  // namespace qv::desktop
