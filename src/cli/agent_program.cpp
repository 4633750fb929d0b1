/*
 * Finds the path that harnesses are given to run: it follows the /proc/self/exe link, keeps a
 * program already under the bin folder, else prefers an installed copy, and otherwise warns and
 * uses the running path.
 */
#include "cli/agent_program.h"

#include <cstdio>

#include "agents/harness/registry.h"
#include "agents/update/install.h"
#include "base/error.h"

namespace qv::cli {
namespace fs = std::filesystem;

std::expected<fs::path, Failure> own_program() {
  std::error_code ec;
  fs::path running = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return failure("finding quillvane's own path", {IoError::from_errno(ec.value()).message});
  return lib::program_path(running);
}

std::expected<fs::path, Failure> agent_program() {
  auto program = own_program();
  if (!program) return program;
  auto bin = install::bin_folder();
  if (!bin) return program;
  auto rel = program->lexically_relative(*bin);
  // The comparison is on path text alone: for bin /a/bin, program /a/bin/x gives "x" and stays,
  // while /b/x gives "../../b/x" and goes on.
  if (!rel.empty() && *rel.begin() != "..") return program;
  if (auto installed = install::installed_path(*program, *bin)) return *installed;
  std::fprintf(stderr,
               "quillvane: agents will run %s, so they lose their memory if it moves or is deleted. quillvane install "
               "puts it where it stays; then run this again.\n",
               program->c_str());
  return program;
}

}  // namespace qv::cli
