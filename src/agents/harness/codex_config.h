// Reading this program's server table out of Codex's config.toml, which only the `codex` program
// writes: the command, its arguments, the variables it sets (`env`) and those it passes on from
// Codex's own environment (`env_vars`). A small reader of the TOML that such a file holds: tables,
// dotted and quoted keys, strings of every kind, arrays, inline tables; other values are skipped.
#pragma once

#include <optional>
#include <string_view>

#include "agents/harness/server_entry.h"

namespace qv::harness {

// The `mcp_servers.quillvane` table; none when the file has no such table, or holds something
// this reader does not understand.
std::optional<ServerEntry> codex_server(std::string_view config_toml);
// Whether a line of the file, blanks around it removed, is "[mcp_servers.quillvane]": how
// `codex mcp add` writes the table, whatever else the file holds.
bool codex_lists_server(std::string_view config_toml);

}  // namespace qv::harness
