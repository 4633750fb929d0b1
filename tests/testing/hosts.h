// The `mcp host` processes a test started, found by their environment: a host that an app or a
// session started a moment before the test ended may not have written its server.json yet, and
// would otherwise outlive the test's folder (writing server.json into it again) until its idle
// limit.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace qv::testing {

// The `mcp host` processes whose QUILLVANE_DATA_DIR is `data`.
std::vector<pid_t> hosts_of(const std::filesystem::path& data);

// Ends them: SIGTERM, up to 5 s for them to go, then SIGKILL.
void end_hosts_of(const std::filesystem::path& data);

}  // namespace qv::testing
