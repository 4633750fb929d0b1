/*
 * Resolves the paths a command works with: CLAUDE_CONFIG_DIR, read again on each call, decides
 * both Claude paths, and `discover` gathers them with the home, configuration and run folders,
 * giving up at the first required one that fails.
 */
#include "agents/harness/paths.h"

#include <cstdlib>

#include "core/folders.h"

namespace qv::harness {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> claude_config_env() {
  const char* v = std::getenv("CLAUDE_CONFIG_DIR");
  if (!v) return std::nullopt;
  return fs::path(v);
}

}  // namespace

Result<fs::path> claude_dir() {
  if (auto env = claude_config_env()) return *env;
  return QV_TRY(core::home_dir()) / ".claude";
}

Result<fs::path> claude_json_path() {
  if (auto env = claude_config_env()) return *env / ".claude.json";
  return QV_TRY(core::home_dir()) / ".claude.json";
}

}  // namespace qv::harness

namespace qv::lib {

Result<Paths> Paths::discover() {
  Paths p;
  p.claude_dir = QV_TRY(harness::claude_dir());
  p.claude_json = QV_TRY(harness::claude_json_path());
  p.config = core::config_dir();
  p.run = core::run_dir();
  // Needed even when CLAUDE_CONFIG_DIR has already answered both Claude paths above, so that
  // variable doesn't spare a command from having a home folder.
  p.home = QV_TRY(core::home_dir());
  return p;
}

}  // namespace qv::lib
