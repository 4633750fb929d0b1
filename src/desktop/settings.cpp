/*
 * Converts the settings between their struct and JSON text, and reads the part the panel sends.
 * Two kinds of input meet here: deserialize streams the file's text through a json::Reader with
 * one Key per member, while read_general walks a value that is already parsed. Both hand the
 * provider to read_provider, so a name is accepted or refused alike in either. read_settings puts
 * the file handling around deserialize and separates "nothing stored" from "stored but not valid".
 */
#include "desktop/settings.h"

#include <functional>

#include "agents/client/decode.h"
#include "base/read_file.h"
#include "base/unicode.h"
#include "mcp/json_fields.h"
#include "mcp/json_writer.h"

namespace qv::desktop {

namespace {

using client::decode::Key;
using client::decode::Read;

// The names come from provider_name, so a new provider needs an entry here, a case there and a
// place in the sentence of unknown_provider.
constexpr Provider kProviders[] = {Provider::ollama, Provider::anthropic, Provider::claude_code};

std::string unknown_provider(std::string_view name) {
  return "unknown variant `" + std::string(name) + "`, expected one of `ollama`, `anthropic`, `claude_code`";
}

std::expected<Provider, std::string> provider_named(std::string_view name) {
  for (Provider p : kProviders) {
    if (name == provider_name(p)) return p;
  }
  return std::unexpected(unknown_provider(name));
}

Read<std::optional<std::string>> optional_text(json::Reader& r, int depth) {
  return client::decode::optional<std::string>(r, depth, client::decode::string);
}

// Takes the whole value out of the reader first because read_provider works on a parsed value; its
// plain sentence is then wrapped by r.error, as a Read has to fail with the reader's own error
// type.
Read<Provider> provider_value(json::Reader& r, int) {
  auto v = r.nested_value();
  if (!v) return std::unexpected(v.error());
  auto p = read_provider(*v);
  if (!p) return std::unexpected(r.error(p.error()));
  return *p;
}

// Binds a member to its key. `out` is captured by reference, so the Settings must outlive the Key
// and stay where it is; `read` is copied, since the caller's function object may be gone by the
// time the Key runs. The member is assigned only after its value was read whole, so a failed read
// leaves it as it was.
template <typename T>
Key key(std::string_view name, T& out, const std::function<Read<T>(json::Reader&, int)>& read) {
  return Key{name, false, [&out, read](json::Reader& r, int depth) -> Read<void> {
               auto v = read(r, depth);
               if (!v) return std::unexpected(v.error());
               out = std::move(*v);
               return {};
             }};
}

// The twelve keys in the file's order, each reading into `s`.
std::vector<Key> settings_keys(Settings& s) {
  // Named std::function variables, because the template can't deduce T from a bare function
  // pointer.
  std::function<Read<std::optional<std::string>>(json::Reader&, int)> text = optional_text;
  std::function<Read<std::vector<std::string>>(json::Reader&, int)> list = client::decode::strings;
  std::function<Read<Provider>(json::Reader&, int)> provider = provider_value;
  return {key("cortex", s.cortex, text),
          key("recent_cortexes", s.recent_cortexes, list),
          key("shell", s.shell, text),
          key("agent_command", s.agent_command, text),
          key("ollama_url", s.ollama_url, text),
          key("ollama_model", s.ollama_model, text),
          key("answer_provider", s.answer_provider, provider),
          key("anthropic_api_key", s.anthropic_api_key, text),
          key("anthropic_model", s.anthropic_model, text),
          key("claude_code_command", s.claude_code_command, text),
          key("claude_code_model", s.claude_code_model, text),
          key("user_name", s.user_name, text)};
}

}  // namespace

std::string_view provider_name(Provider p) {
  switch (p) {
    case Provider::ollama: return "ollama";
    case Provider::anthropic: return "anthropic";
    case Provider::claude_code: return "claude_code";
  }
  // Reached only by a value outside the enumeration, which the switch doesn't cover.
  return "ollama";
}

std::expected<Provider, std::string> read_provider(const json::Value& v) {
  if (v.is_string()) return provider_named(v.get_ref<const std::string&>());
  // {"ollama": null} reads as ollama, while {"ollama": 1} or an object of two members falls
  // through to the type error. The size is tested before begin() is dereferenced, so an empty
  // object is refused too.
  if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) return provider_named(v.begin().key());
  return std::unexpected(json::invalid_type(v, "enum Provider"));
}

std::string serialize(const Settings& s) {
  json::Value v = json::Value::object();
  v["cortex"] = json::or_null(s.cortex);
  v["recent_cortexes"] = json::Value::array();
  for (const auto& c : s.recent_cortexes) v["recent_cortexes"].push_back(c);
  v["shell"] = json::or_null(s.shell);
  v["agent_command"] = json::or_null(s.agent_command);
  v["ollama_url"] = json::or_null(s.ollama_url);
  v["ollama_model"] = json::or_null(s.ollama_model);
  v["answer_provider"] = std::string(provider_name(s.answer_provider));
  // SettingsStore::save clears the key in the copy it passes when the keychain holds it, and this
  // test then leaves the whole member out instead of writing null.
  if (s.anthropic_api_key) v["anthropic_api_key"] = *s.anthropic_api_key;
  v["anthropic_model"] = json::or_null(s.anthropic_model);
  v["claude_code_command"] = json::or_null(s.claude_code_command);
  v["claude_code_model"] = json::or_null(s.claude_code_model);
  v["user_name"] = json::or_null(s.user_name);
  return json::write_pretty(v);
}

std::expected<Settings, json::ReadError> deserialize(std::string_view text) {
  Settings s;
  json::Reader r(text);
  // The keys write straight into `s`, so it is declared first and isn't moved while they are in
  // use.
  const std::vector<Key> keys = settings_keys(s);
  if (r.peek() == '[') {
    auto read = r.elements([&](std::size_t i) -> Read<void> {
      // Indexes 0 to 11 have a key; a thirteenth element arrives as index 12 and is refused before
      // keys[i] could run past the end.
      if (i >= keys.size()) return std::unexpected(r.error("invalid length 13, expected struct Settings with 12 elements"));
      return keys[i].read(r, 2);
    });
    if (!read) return std::unexpected(read.error());
  } else if (auto read = client::decode::object(r, 1, "struct Settings", keys); !read) {
    return std::unexpected(read.error());
  }
  // Text left over after the value makes the whole input invalid.
  if (auto end = r.end(); !end) return std::unexpected(end.error());
  return s;
}

std::expected<General, std::string> read_general(const json::Value& v) {
  General g;
  // Runs parallel to kNames and to the array form of the argument, so the three orders must change
  // together. Slot 4 is null because the provider isn't a text.
  std::optional<std::string>* texts[] = {&g.shell,           &g.agent_command,       &g.ollama_url,
                                         &g.ollama_model,    nullptr,                &g.anthropic_model,
                                         &g.claude_code_command, &g.claude_code_model};
  static constexpr std::string_view kNames[] = {"shell",           "agent_command",       "ollama_url",
                                                "ollama_model",    "answer_provider",     "anthropic_model",
                                                "claude_code_command", "claude_code_model"};
  auto set = [&](std::size_t i, const json::Value& value) -> std::expected<void, std::string> {
    // Must come before the text handling, which would dereference the null slot. It also precedes
    // the null test, so a null provider is a type error and not a silent default.
    if (i == 4) {
      auto p = read_provider(value);
      if (!p) return std::unexpected(p.error());
      g.answer_provider = *p;
      return {};
    }
    if (value.is_null()) return {};
    auto s = json::read_string(value);
    if (!s) return std::unexpected(s.error());
    *texts[i] = std::move(*s);
    return {};
  };
  if (v.is_array()) {
    // The array form has no names to tell what is absent, so unset texts have to be sent as null
    // to keep the places.
    if (v.size() != 8) return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected struct General with 8 elements");
    for (std::size_t i = 0; i < 8; ++i) QV_TRY_VOID(set(i, v[i]));
    return g;
  }
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct General"));
  for (std::size_t i = 0; i < 8; ++i) {
    auto found = v.find(std::string(kNames[i]));
    if (found == v.end()) {
      // Without this refusal an object lacking the provider would quietly choose ollama, the
      // default of General.
      if (i == 4) return std::unexpected(json::missing_field("answer_provider"));
      continue;
    }
    QV_TRY_VOID(set(i, *found));
  }
  return g;
}

std::expected<std::optional<Settings>, FileError> read_settings(const std::filesystem::path& config_dir) {
  const std::filesystem::path file = config_dir / "settings.json";
  auto text = lib::read_file(file);
  if (!text) {
    // Only a missing file counts as nothing stored; other read failures, such as denied
    // permission, are errors, which lets the store keep that file instead of replacing it.
    if (text.error().kind == IoKind::not_found) return std::nullopt;
    return std::unexpected(FileError::read(file.string(), text.error()));
  }
  if (unicode::trim(*text).empty()) return std::nullopt;
  auto read = deserialize(*text);
  if (!read) return std::unexpected(FileError::invalid(file.string(), read.error().text()));
  return std::move(*read);
}

}  // namespace qv::desktop
