// `mcp serve`: the MCP server an agent harness starts over standard input and output, one
// process per session. It resolves the cortex, announces the session's presence, joins or
// starts the shared host (else opens the in-process engine) and serves the memory tools through
// the proxy until the client closes its input; with agents turned off it serves a server
// without tools. Standard output carries the protocol alone;
// notices go to standard error as lines beginning "quillvane: ".
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/args.h"
#include "cli/error_output.h"

namespace qv::presence {
class PresenceGuard;
}

namespace qv::main {

// Serves one session on file descriptors 0 and 1.
cli::Outcome serve(const args::ServeArgs& args);

// Announces the session in the data folder's `run` folder; none without a data folder (no
// notice) or when announcing fails (with the notice "quillvane: couldn't announce this server: ").
std::shared_ptr<presence::PresenceGuard> announce(const std::string& agent, const std::string& cortex_text);

// The serving line on standard error, after bringing the presence's `via` in step with the
// backend: "quillvane: serving <cortex> as agent:<agent>" (+ " through the shared server").
enum class Backend { Host, Local };
void print_serving(const std::shared_ptr<presence::PresenceGuard>& presence, Backend backend,
                   const std::string& cortex_text, const std::string& agent);

}  // namespace qv::main
