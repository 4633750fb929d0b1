/*
 * Puts the program's server entry and session-start hook into the JSON files of Codex, Cursor and
 * Gemini CLI, and takes them out again. The write and remove functions pass a callback to the
 * shared read-change-write step, so Gemini CLI's server and hook edits end in one write of one
 * document. The callbacks change only the document in memory; a part whose type isn't the expected
 * one is passed over without an error.
 */
#include "agents/harness/harness_files.h"

namespace qv::harness {
namespace fs = std::filesystem;

namespace {

json::Value codex_handler(const std::string& command) {
  json::Value h = json::Value::object();
  h["type"] = "command";
  h["command"] = command;
  return h;
}

json::Value gemini_handler(const std::string& command) {
  json::Value h = json::Value::object();
  h["type"] = "command";
  h["name"] = "quillvane-briefing";
  h["command"] = command;
  h["timeout"] = 30000;
  return h;
}

}  // namespace

void put_mcp_server(Document& doc, const fs::path& program, const std::vector<std::string>& args, const EnvVars& env) {
  json::Value& servers = member(doc, "mcpServers", json::Value::object());
  // An mcpServers of another type stays as it is and gets no entry; the caller isn't told.
  if (!servers.is_object()) return;
  json::Value entry = json::Value::object();
  entry["command"] = program.string();
  entry["args"] = args;
  if (!env.empty()) {
    json::Value vars = json::Value::object();
    for (const auto& [name, value] : env) vars[name] = value;
    entry["env"] = std::move(vars);
  }
  // The whole entry is assigned, so nothing of an older one survives: an env from an earlier run
  // goes when no variables are passed now.
  servers["quillvane"] = std::move(entry);
}

void remove_mcp_server(Document& doc) {
  auto servers = doc.find("mcpServers");
  if (servers == doc.end() || !servers->is_object()) return;
  swap_remove(*servers, "quillvane");
  // Only the state after the removal counts, so an mcpServers that was empty from the start goes
  // too.
  if (servers->empty()) swap_remove(doc, "mcpServers");
}

void edit_cursor_hooks(Document& doc, const std::optional<std::string>& command) {
  // Added before hooks, so an empty document gets version first. This runs without a command too,
  // so a removal also adds the two keys when they are missing.
  member(doc, "version", 1);
  json::Value& hooks = member(doc, "hooks", json::Value::object());
  if (!hooks.is_object()) return;
  auto start = hooks.find("sessionStart");
  if (start != hooks.end() && start->is_array()) {
    // Entries are tested directly, as there is no group layer here. Dropping ours before adding
    // keeps a second run from leaving two.
    json::Value kept = json::Value::array();
    for (auto& entry : *start) {
      if (!is_our_handler(entry)) kept.push_back(std::move(entry));
    }
    *start = std::move(kept);
  }
  if (command) {
    json::Value& entries = member(hooks, "sessionStart", json::Value::array());
    if (entries.is_array()) {
      json::Value entry = json::Value::object();
      entry["command"] = *command;
      entries.push_back(std::move(entry));
    }
  }
  // A sessionStart emptied above is dropped here; a value that isn't an array is kept.
  json::Value kept = json::Value::object();
  for (auto& [event, value] : hooks.items()) {
    if (!(value.is_array() && value.empty())) kept[event] = std::move(value);
  }
  hooks = std::move(kept);
}

void add_hook_group(Document& doc, std::string_view event, json::Value handler) {
  json::Value& hooks = member(doc, "hooks", json::Value::object());
  if (!hooks.is_object()) return;
  json::Value& groups = member(hooks, event, json::Value::array());
  if (!groups.is_array()) return;
  json::Value group = json::Value::object();
  group["hooks"] = json::Value::array({std::move(handler)});
  groups.push_back(std::move(group));
}

bool is_quillvane_hook(const json::Value& entry) {
  if (is_our_handler(entry)) return true;
  if (!entry.is_object()) return false;
  auto hooks = entry.find("hooks");
  if (hooks == entry.end() || !hooks->is_array()) return false;
  for (const auto& h : *hooks) {
    if (is_our_handler(h)) return true;
  }
  return false;
}

Edit write_codex_hooks(const fs::path& file, bool hooks, const std::string& command) {
  return edit_json_file(file, [&](Document& doc) {
    // Removing first leaves one group after repeated runs and turns hooks == false into a plain
    // removal. When hooks held only our handlers, the key is dropped and comes back last: {hooks,
    // x} becomes {x, hooks}.
    remove_our_hooks(doc, false);
    if (hooks) add_hook_group(doc, "SessionStart", codex_handler(command));
  });
}

Edit write_cursor_mcp(const fs::path& file, const fs::path& program, const std::vector<std::string>& args,
                      const EnvVars& env) {
  return edit_json_file(file, [&](Document& doc) { put_mcp_server(doc, program, args, env); });
}

Edit write_cursor_hooks(const fs::path& file, const std::optional<std::string>& command) {
  return edit_json_file(file, [&](Document& doc) { edit_cursor_hooks(doc, command); });
}

Edit write_gemini_settings(const fs::path& file, const fs::path& program, const std::vector<std::string>& args,
                           const EnvVars& env, bool hooks, const std::string& command) {
  return edit_jsonc_file(file, [&](Document& doc) {
    put_mcp_server(doc, program, args, env);
    remove_our_hooks(doc, false);
    if (hooks) add_hook_group(doc, "SessionStart", gemini_handler(command));
  });
}

Edit remove_codex_hooks(const fs::path& file) {
  return edit_json_file(file, [](Document& doc) { remove_our_hooks(doc, false); });
}

Edit remove_cursor_mcp(const fs::path& file) { return edit_json_file(file, remove_mcp_server); }

Edit remove_cursor_hooks(const fs::path& file) {
  return edit_json_file(file, [](Document& doc) { edit_cursor_hooks(doc, std::nullopt); });
}

Edit remove_gemini_entries(const fs::path& file) {
  return edit_jsonc_file(file, [](Document& doc) {
    remove_mcp_server(doc);
    remove_our_hooks(doc, false);
  });
}

}  // namespace qv::harness
