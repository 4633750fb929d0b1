#include "cli/agent_program.h"

#include <cstdio>

#include "agents/harness/registry.h"
#include "base/error.h"
#include "core/folders.h"

namespace qv::cli {
namespace fs = std::filesystem;

std::expected<fs::path, Failure> agent_program() {
  std::error_code ec;
  fs::path running = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return failure("finding quillvane's own path", {IoError::from_errno(ec.value()).message});
  fs::path program = lib::program_path(running);
  auto data = core::data_dir();
  if (!data) return program;
  fs::path bin = *data / "bin";
  auto rel = program.lexically_relative(bin);
  if (!rel.empty() && *rel.begin() != "..") return program;
  fs::path installed = bin / "quillvane";
  if (fs::equivalent(installed, program, ec) && !ec) return installed;
  std::fprintf(stderr,
               "quillvane: agents will run %s, so they lose their memory if it moves or is deleted. quillvane install "
               "puts it where it stays; then run this again.\n",
               program.c_str());
  return program;
}

}  // namespace qv::cli
