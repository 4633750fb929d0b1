// Editing harness JSON files without disturbing what is not ours: the one read-change-write step
// every harness edit goes through (a file that is not a JSON object is never written), the hook
// command text this program registers, adding its hook groups, recognising its handlers by their
// command text ("quillvane" and " hook "), and taking them out again with what became empty.
// Key order: added keys go last; removing one named key moves the object's last key into its
// place; keys dropped because they became empty keep the order of the rest.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "mcp/json_reader.h"

namespace qv::harness {

using Document = json::Value;  // an ordered JSON object

// Reads the file (missing or blank: an empty object), applies `change`, writes it back whole
// (pretty, final line feed, mode and owner kept). A file that is not a JSON object fails with
// "<path> isn't valid JSON; fix it and run setup again" and is left as it was.
std::expected<void, Failure> edit_json_file(const std::filesystem::path& path,
                                            const std::function<void(Document&)>& change);
// The same for a file whose harness reads comments in it (Gemini CLI's settings.json): they are
// read as blanks and kept where the edit leaves the text alone (jsonc.h).
std::expected<void, Failure> edit_jsonc_file(const std::filesystem::path& path,
                                             const std::function<void(Document&)>& change);

// Variables a registered command sets for the program it starts, in order.
using EnvVars = std::vector<std::pair<std::string, std::string>>;

// The program path as `sh -c` reads it: unchanged when made only of [A-Za-z0-9/._:~-], else in
// single quotes ("'" written as '\''); empty for an empty path.
std::string command_path(const std::filesystem::path& program);
// "<command path> hook session-start --client <harness>" and "<command path> hook stop", after
// "NAME=value " for each variable of `env` (the value quoted as the command path is). A hook
// gets the folders its server entry is registered with: harnesses pass their hooks no more of
// their environment than their servers.
std::string session_start_command(const std::filesystem::path& program, const EnvVars& env, std::string_view harness);
std::string stop_command(const std::filesystem::path& program, const EnvVars& env);

// The value under `key` of an object, added after the other keys as `fresh` when missing.
json::Value& member(json::Value& object, std::string_view key, json::Value fresh);
// Removes `key` from an object, moving its last key into the freed place.
void swap_remove(json::Value& object, std::string_view key);

// A handler object whose "command" is a string holding "quillvane" and " hook ".
bool is_our_handler(const json::Value& handler);
// Appends {"hooks": [{"type": "command", "command": ..., "timeout": ...}]} under hooks.<event>.
void add_hook(Document& doc, std::string_view event, const std::string& command, int timeout);
// Drops our handlers, the groups and events left empty, and "hooks" when nothing is left; with
// `permission` also the "mcp__quillvane" items of permissions.allow, and that list (then
// "permissions" when left empty) when it held nothing else.
void remove_our_hooks(Document& doc, bool permission);
// (event, command) of every handler of ours in a settings value read as any JSON value.
std::vector<std::pair<std::string, std::string>> our_hook_commands(const json::Value& settings);

// Claude Code's settings file: with `hooks`, a SessionStart group (timeout 30) and a Stop group
// (timeout 10); always the permission "mcp__quillvane" once.
std::expected<void, Failure> edit_claude_settings(const std::filesystem::path& path, bool hooks,
                                                  const std::string& session_start, const std::string& stop);

}  // namespace qv::harness
