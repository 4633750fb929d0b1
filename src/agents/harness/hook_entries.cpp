/*
 * Reads a harness file into a document, lets a callback change it and writes the result, and
 * supplies the edits such callbacks are built from. Handlers carry no marker of their own: the
 * command text built here is also what later identifies them, so the builders and the recogniser
 * must change together. Edits look a key up, check its type and leave foreign shapes alone, and
 * removal also clears the containers that end up empty.
 */
#include "agents/harness/hook_entries.h"

#include <iterator>

#include "agents/harness/jsonc.h"
#include "agents/state/json_file.h"
#include "base/atomic_write.h"
#include "base/sh_quote.h"

namespace qv::harness {
namespace fs = std::filesystem;

namespace {

// Adding and removing compare a whole item with this text, so a longer permission that merely
// starts with it is neither taken for ours nor removed.
constexpr std::string_view kPermission = "mcp__quillvane";

// False for a value that isn't an array, so the clean-up below never drops a shape it doesn't
// know.
bool empty_array(const json::Value& v) { return v.is_array() && v.empty(); }

}  // namespace

namespace {

// Reading and parsing failures return before the callback runs, so the file is untouched then. The
// callback can't report failure: if it gives up on an unexpected type, the document is still
// written.
std::expected<void, Failure> edit_file(const fs::path& path, const std::function<void(Document&)>& change,
                                       bool comments) {
  lib::JsonFile file{path, true};
  auto text = lib::read_json_text(file);
  if (!text) return failure(text.error().text());
  Document doc = json::Value::object();
  // Comments are read as blanks, and kept in the text written.
  std::optional<std::string> blanked;
  if (*text) {
    const std::string invalid = path.string() + " isn't valid JSON; fix it and run setup again";
    blanked = comments ? blank_comments(**text) : **text;
    if (!blanked) return failure(invalid);
    auto read = lib::JsonCodec<lib::JsonObject>::read(*blanked);
    if (!read) return failure(invalid);
    doc = std::move(read->value);
  }
  // Nothing was blanked, so there are no comments to lose and the whole document is written from
  // its values. With comments the original text is patched instead.
  if (!blanked || *blanked == **text) {
    change(doc);
    if (auto written = lib::write_json_value(file, doc); !written) return failure(written.error().text());
    return {};
  }
  // The patch works from the difference between the two states, so this copy has to be taken
  // before the change.
  const Document before = doc;
  change(doc);
  if (auto written = lib::write_atomic(path, patch_jsonc(**text, before, doc)); !written) {
    return failure(FileError::write(path.string(), written.error()).text());
  }
  return {};
}

}  // namespace

std::expected<void, Failure> edit_json_file(const fs::path& path, const std::function<void(Document&)>& change) {
  return edit_file(path, change, false);
}

std::expected<void, Failure> edit_jsonc_file(const fs::path& path, const std::function<void(Document&)>& change) {
  return edit_file(path, change, true);
}

namespace {

// The variables' assignments, then the program, then " hook".
std::string hook_base(const fs::path& program, const EnvVars& env) {
  std::string out;
  // In an assignment's value sh expands a "~" after the "=" or a ":": there it is quoted too.
  for (const auto& [name, value] : env) out += name + "=" + sh_word(value, "/._:-") + " ";
  // With the variable A set to /x and the program /opt/quillvane this gives "A=/x /opt/quillvane
  // hook". Names go in unquoted, since sh takes a quoted name for a command word and not for an
  // assignment.
  return out + command_path(program) + " hook";
}

}  // namespace

std::string command_path(const fs::path& program) { return sh_word(program.native()); }

// The harness name is appended without quoting, so it must be a plain shell word.
std::string session_start_command(const fs::path& program, const EnvVars& env, std::string_view harness) {
  return hook_base(program, env) + " session-start --client " + std::string(harness);
}

std::string stop_command(const fs::path& program, const EnvVars& env) { return hook_base(program, env) + " stop"; }

// An existing value is returned whatever its type, and fresh is then ignored; callers check the
// type before they add to it.
json::Value& member(json::Value& object, std::string_view key, json::Value fresh) {
  auto it = object.find(key);
  if (it != object.end()) return *it;
  return object[std::string(key)] = std::move(fresh);
}

void swap_remove(json::Value& object, std::string_view key) {
  if (!object.is_object() || !object.contains(key)) return;
  json::Value out = json::Value::object();
  // Taking b out of {a, b, c, d} gives {a, d, c}: d is written where b stood and skipped at its
  // old place. When the key is itself the last one, nothing is moved. The contains check above
  // guarantees at least one key for std::prev.
  const std::string last = std::prev(object.end()).key();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == key) {
      if (last != key) out[last] = object[last];
    } else if (it.key() != last) {
      out[it.key()] = it.value();
    }
  }
  object = std::move(out);
}

bool is_our_handler(const json::Value& handler) {
  if (!handler.is_object()) return false;
  auto it = handler.find("command");
  if (it == handler.end() || !it->is_string()) return false;
  const auto& command = it->get_ref<const std::string&>();
  // The space after "hook" comes from the subcommand that follows it in both command builders;
  // hook_base alone would not match.
  return command.find("quillvane") != std::string::npos && command.find(" hook ") != std::string::npos;
}

void add_hook(Document& doc, std::string_view event, const std::string& command, int timeout) {
  json::Value& hooks = member(doc, "hooks", json::Value::object());
  if (!hooks.is_object()) return;
  json::Value& groups = member(hooks, event, json::Value::array());
  if (!groups.is_array()) return;
  json::Value handler = json::Value::object();
  handler["type"] = "command";
  handler["command"] = command;
  handler["timeout"] = timeout;
  json::Value group = json::Value::object();
  group["hooks"] = json::Value::array({std::move(handler)});
  groups.push_back(std::move(group));
}

void remove_our_hooks(Document& doc, bool permission) {
  auto hooks = doc.find("hooks");
  if (hooks != doc.end() && hooks->is_object()) {
    // Works from the inside out: handlers, then groups, then events, then hooks itself. Each level
    // can only be judged empty once the one below it has been filtered.
    for (auto& [event, groups] : hooks->items()) {
      if (!groups.is_array()) continue;
      for (auto& group : groups) {
        if (!group.is_object()) continue;
        auto handlers = group.find("hooks");
        if (handlers == group.end() || !handlers->is_array()) continue;
        json::Value kept = json::Value::array();
        for (auto& h : *handlers) {
          if (!is_our_handler(h)) kept.push_back(std::move(h));
        }
        *handlers = std::move(kept);
      }
      json::Value kept = json::Value::array();
      for (auto& group : groups) {
        // A group without a hooks key is kept, as is one with a foreign handler left. A group
        // whose array was empty beforehand is dropped too.
        bool emptied = group.is_object() && group.contains("hooks") && empty_array(group["hooks"]);
        if (!emptied) kept.push_back(std::move(group));
      }
      groups = std::move(kept);
    }
    json::Value kept = json::Value::object();
    for (auto& [event, groups] : hooks->items()) {
      if (!empty_array(groups)) kept[event] = std::move(groups);
    }
    *hooks = std::move(kept);
    if (hooks->empty()) swap_remove(doc, "hooks");
  }
  if (!permission) return;
  // Looked up only now, because swap_remove above may have rebuilt the document.
  auto perms = doc.find("permissions");
  if (perms == doc.end() || !perms->is_object()) return;
  auto allow = perms->find("allow");
  if (allow == perms->end() || !allow->is_array()) return;
  json::Value kept = json::Value::array();
  for (auto& item : *allow) {
    if (!(item.is_string() && item.get_ref<const std::string&>() == kPermission)) kept.push_back(std::move(item));
  }
  // Has to be worked out before the filtered list replaces the old one. ["mcp__quillvane"] gives
  // true and the list goes; a list that was already [] gives false and stays.
  const bool ours_only = kept.empty() && !allow->empty();
  *allow = std::move(kept);
  // A list that held only our item was set-up's: the file goes back to how it was without it.
  if (!ours_only) return;
  swap_remove(*perms, "allow");
  if (perms->empty()) swap_remove(doc, "permissions");
}

std::vector<std::pair<std::string, std::string>> our_hook_commands(const json::Value& settings) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!settings.is_object()) return out;
  auto hooks = settings.find("hooks");
  if (hooks == settings.end() || !hooks->is_object()) return out;
  for (const auto& [event, groups] : hooks->items()) {
    if (!groups.is_array()) continue;
    for (const auto& group : groups) {
      if (!group.is_object()) continue;
      auto handlers = group.find("hooks");
      if (handlers == group.end() || !handlers->is_array()) continue;
      for (const auto& h : *handlers) {
        // is_our_handler has established that command exists and is a string, so it can be read
        // without another check.
        if (is_our_handler(h)) out.emplace_back(event, h["command"].get<std::string>());
      }
    }
  }
  return out;
}

std::expected<void, Failure> edit_claude_settings(const fs::path& path, bool hooks, const std::string& session_start,
                                                  const std::string& stop) {
  return edit_json_file(path, [&](Document& doc) {
    if (hooks) {
      add_hook(doc, "SessionStart", session_start, 30);
      add_hook(doc, "Stop", stop, 10);
    }
    json::Value& perms = member(doc, "permissions", json::Value::object());
    if (!perms.is_object()) return;
    json::Value& allow = member(perms, "allow", json::Value::array());
    if (!allow.is_array()) return;
    // Ends the callback when the permission is already there, so repeated runs don't add it twice.
    for (const auto& item : allow) {
      if (item.is_string() && item.get_ref<const std::string&>() == kPermission) return;
    }
    allow.push_back(std::string(kPermission));
  });
}

}  // namespace qv::harness
