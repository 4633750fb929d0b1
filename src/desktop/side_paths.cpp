#include "desktop/side_paths.h"

#include <atomic>
#include <mutex>
#include <system_error>

namespace qv::desktop {

namespace {

// An installed path: set once at start-up, before its readers run; a second setting is ignored.
class Installed {
 public:
  void set(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    if (!path_) path_ = path;
  }
  std::optional<std::filesystem::path> get() const {
    std::lock_guard lock(mutex_);
    return path_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> path_;
};

Installed& cli() {
  static Installed i;
  return i;
}

Installed& tray() {
  static Installed i;
  return i;
}

std::atomic<bool> repaired{false};

}  // namespace

std::filesystem::path sidecar(std::string_view name) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto beside = self.parent_path() / name;
    if (std::filesystem::is_regular_file(beside, ec)) return beside;
  }
  return std::filesystem::path(name);
}

void set_installed_cli(const std::filesystem::path& path) { cli().set(path); }
void set_installed_tray(const std::filesystem::path& path) { tray().set(path); }
std::optional<std::filesystem::path> installed_tray() { return tray().get(); }

std::filesystem::path cli_program() {
  auto installed = cli().get();
  return installed ? *installed : sidecar("quillvane");
}

void set_agents_repaired() { repaired.store(true); }
bool agents_repaired() { return repaired.load(); }

}  // namespace qv::desktop
