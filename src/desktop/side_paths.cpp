/*
 * Keeps the process-wide record of the installed programs and the repair flag, and resolves the
 * command-line program from it. cli_program gathers this process's candidate places and hands them
 * to find_cli, which reads no process state itself and only chooses among what it is given. A
 * cli_program call made before set_installed_cli falls through to the later places, so the
 * recording has to come first.
 */
#include "desktop/side_paths.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>

#include "agents/harness/registry.h"
#include "agents/update/install.h"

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
  // Built on the first call, which the language makes thread-safe.
  static Installed i;
  return i;
}

Installed& tray() {
  static Installed i;
  return i;
}

std::atomic<bool> repaired{false};

}  // namespace

void set_installed_cli(const std::filesystem::path& path) { cli().set(path); }
void set_installed_tray(const std::filesystem::path& path) { tray().set(path); }
std::optional<std::filesystem::path> installed_tray() { return tray().get(); }

std::expected<std::filesystem::path, std::string> find_cli(const CliPlaces& places) {
  constexpr std::string_view kName = "quillvane";
  // An absolute recorded path wins without a look at the disk; a relative one is passed over.
  if (places.installed && places.installed->is_absolute()) return *places.installed;
  // With app_folder /opt/q and bin /home/u/bin, /opt/q/quillvane is tried before
  // /home/u/bin/quillvane.
  for (const auto& folder : {places.app_folder, places.bin}) {
    if (folder && folder->is_absolute() && lib::executable_file(*folder / kName)) return *folder / kName;
  }
  if (auto found = lib::find_in_absolute_folders(kName, places.search_path)) return *found;
  std::string where = places.bin ? ", in " + places.bin->string() : std::string();
  return std::unexpected("couldn't find the quillvane program beside the app" + where + " or on PATH");
}

std::expected<std::filesystem::path, std::string> cli_program() {
  CliPlaces places;
  places.installed = cli().get();
  std::error_code ec;
  // When the link can't be read, app_folder stays unset and find_cli moves on to bin.
  if (auto self = std::filesystem::read_symlink("/proc/self/exe", ec); !ec) places.app_folder = self.parent_path();
  places.bin = install::bin_folder();
  if (const char* path = std::getenv("PATH")) places.search_path = path;
  return find_cli(places);
}

void set_agents_repaired() { repaired.store(true); }
bool agents_repaired() { return repaired.load(); }

}  // namespace qv::desktop
