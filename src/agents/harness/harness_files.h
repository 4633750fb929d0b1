// The JSON files of Codex, Cursor and Gemini CLI that set-up edits: the MCP server entry (Cursor's
// mcp.json, Gemini CLI's settings.json), the session-start hook (Codex's and Cursor's hooks.json,
// Gemini CLI's settings.json), and taking them out again. Codex's server lives in its
// config.toml, which only the `codex` program writes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agents/harness/hook_entries.h"
#include "agents/harness/server_entry.h"

namespace qv::harness {

// mcpServers.quillvane = {"command": program, "args": args} (and "env" when there are variables to
// set), replacing an older entry in place.
void put_mcp_server(Document& doc, const std::filesystem::path& program, const std::vector<std::string>& args,
                    const EnvVars& env);
// Removes mcpServers.quillvane, and mcpServers when it is left empty.
void remove_mcp_server(Document& doc);
// Cursor's flat hooks: "version" 1 when missing, our sessionStart entries replaced by one for
// `command` (or none), events left with empty arrays dropped; "hooks" itself stays.
void edit_cursor_hooks(Document& doc, const std::optional<std::string>& command);
// Appends {"hooks": [handler]} under hooks.<event>.
void add_hook_group(Document& doc, std::string_view event, json::Value handler);
// An entry that is a handler of ours, or a group whose "hooks" array holds one.
bool is_quillvane_hook(const json::Value& entry);

using Edit = std::expected<void, Failure>;
Edit write_codex_hooks(const std::filesystem::path& file, bool hooks, const std::string& command);
Edit write_cursor_mcp(const std::filesystem::path& file, const std::filesystem::path& program,
                      const std::vector<std::string>& args, const EnvVars& env);
Edit write_cursor_hooks(const std::filesystem::path& file, const std::optional<std::string>& command);
Edit write_gemini_settings(const std::filesystem::path& file, const std::filesystem::path& program,
                           const std::vector<std::string>& args, const EnvVars& env, bool hooks,
                           const std::string& command);
Edit remove_codex_hooks(const std::filesystem::path& file);
Edit remove_cursor_mcp(const std::filesystem::path& file);
Edit remove_cursor_hooks(const std::filesystem::path& file);
Edit remove_gemini_entries(const std::filesystem::path& file);

}  // namespace qv::harness
