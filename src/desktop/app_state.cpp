/*
 * Makes the application's shared state at start-up and replaces the open cortex while commands
 * run. Start-up goes from the settings to a folder check_cortex accepts, then to a client from
 * open_cortex_client, and hands the results to AppState. Later, readers copy the root or the
 * client under a shared lock, while a switch or a new answer takes that lock exclusively. A switch
 * holds switch_mutex_ first and open_mutex_ inside it; keep that order.
 */
#include "desktop/app_state.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "agents/client/host_start.h"
#include "agents/state/version.h"
#include "base/notice.h"
#include "core/folders.h"
#include "core/ops/reading.h"
#include "desktop/shell.h"
#include "desktop/side_paths.h"
#include "mcp/json_writer.h"
#include "platform/thread_name.h"

namespace qv::desktop {

AppState::AppState(std::unique_ptr<SettingsStore> settings, OpenCortex open, std::optional<std::string> missing,
                   std::optional<std::string> missing_error, std::unique_ptr<Follower> follower,
                   UpdateSettings updates)
    : settings_(std::move(settings)),
      open_(std::move(open)),
      missing_(std::move(missing)),
      missing_error_(std::move(missing_error)),
      follower_(std::move(follower)),
      dictation_(core::data_dir().value_or(std::filesystem::path()) / "models"),
      updates_(std::move(updates)) {}

std::filesystem::path AppState::cortex_root() const {
  std::shared_lock lock(open_mutex_);
  return open_.root;
}

// The returned pointer keeps a replaced client alive until its last holder lets go. This call and
// cortex_root lock separately, so a switch can fall between them; begin_answer takes both
// together.
std::shared_ptr<const client::Client> AppState::client() const {
  std::shared_lock lock(open_mutex_);
  return open_.client;
}

bool AppState::switch_to(OpenCortex open, std::uint64_t asked, WindowShell& shell) {
  std::lock_guard serial(switch_mutex_);
  // If the switches that arrived 5th and 8th finish in reverse, switched_ is already 8 when 5 gets
  // here, and 5 is dropped.
  if (asked < switched_) return false;
  switched_ = asked;
  // Copied before `open` is moved from, since the follower, the settings and the event still need
  // it.
  const std::filesystem::path root = open.root;
  terminals_.close_all();
  {
    std::unique_lock lock(open_mutex_);
    // Raised under the same lock that replaces open_, so an answer begun earlier is outdated and
    // one begun later gets the new cortex.
    ask_generation.fetch_add(1);
    open_ = std::move(open);
  }
  if (follower_) follower_->follow_cortex(root);
  // A failed save is reported but doesn't undo the switch, which has already taken effect.
  if (auto remembered = settings_->remember_cortex(root); !remembered) {
    notice("couldn't save settings: " + remembered.error());
  }
  json::Value switched = json::Value::object();
  switched["root"] = root.string();
  shell.emit("cortex-switched", json::write_compact(switched));
  return true;
}

AppState::AnswerStart AppState::begin_answer() {
  std::unique_lock lock(open_mutex_);
  // fetch_add returns the old value: with the counter at 4 it stores 5, and the answer gets number
  // 5, which ends answer 4.
  return {ask_generation.fetch_add(1) + 1, open_};
}

std::expected<std::filesystem::path, CortexProblem> check_cortex(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return std::unexpected(CortexProblem{folder.string() + " isn't a folder"});
  auto canonical = std::filesystem::canonical(folder, ec);
  // When the path can't be made canonical, the folder is used as it was given.
  std::filesystem::path root = ec ? folder : canonical;
  // Proves the index opens; the handle goes at once.
  if (auto index = core::open_existing_index(root); !index) {
    return std::unexpected(
        CortexProblem{index.error().message(), index.error().kind() == CoreError::Kind::IndexTooNew});
  }
  return root;
}

std::expected<OpenCortex, std::string> open_cortex_client(const std::filesystem::path& root) {
  auto data = core::data_dir();
  if (!data) return std::unexpected("no data folder to find the engine in");
  auto c = std::make_shared<client::Client>(*data, root);
  // The client keeps the starter after this function returns, so the data folder is captured by
  // value.
  c->set_starter([data = *data]() -> std::expected<void, std::string> {
    auto live = client::ensure_running(cli_program, data, kHostStartLimit);
    if (!live) return std::unexpected(live.error());
    return {};
  });
  return OpenCortex{root, std::move(c)};
}

namespace {

// Installs the side programs and starts the tray; PATH and the quiet repair of Claude Code's
// connection run on a thread of their own, which the application never waits for.
void start_side_programs(const SidePlaces& places, WindowShell& shell) {
  const SidePrograms side = install_side_programs(places);
  if (side.tray) set_installed_tray(*side.tray);
  if (side.cli) {
    set_installed_cli(*side.cli);
    // The thread owns copies of the paths but refers to the shell, which has to outlive it.
    std::thread([program = *side.cli, own = std::vector{*places.bin, side.cli_source}, &shell] {
      platform::set_thread_name("quillvane-side");
      install_and_repair(program, own, shell);
    }).detach();
  }
  // Comes after set_installed_tray, so a tray installed just now is the one started.
  start_tray(places, installed_tray());
}

}  // namespace

std::expected<std::unique_ptr<AppState>, std::string> set_up(WindowShell& shell, const SetupOptions& options) {
  auto data = core::data_dir();
  if (!data) return std::unexpected("no data folder for the application");
  auto config = core::config_dir();
  if (!config) return std::unexpected("no configuration folder for the application");
  if (options.side) start_side_programs(*options.side, shell);
  auto settings = SettingsStore::load(*config, options.keychain);

  // The cortex Settings named, when it still opens; else the default one.
  std::optional<std::string> missing, missing_error;
  std::optional<std::filesystem::path> root;
  if (auto named = settings->settings().cortex) {
    auto checked = check_cortex(*named);
    if (checked) {
      root = *checked;
    } else {
      notice("couldn't open the cortex from Settings: " + checked.error().message);
      missing = *named;
      // Other failures leave missing_error empty, and the page gets just the path.
      if (checked.error().index_too_new) missing_error = checked.error().message;
    }
  }
  if (!root) {
    auto fallback = core::default_cortex();
    if (!fallback) return std::unexpected(fallback.error().message());
    std::error_code ec;
    std::filesystem::create_directories(*fallback, ec);
    if (ec) return std::unexpected(CoreError::io(IoError::from_errno(ec.value())).message());
    auto canonical = std::filesystem::canonical(*fallback, ec);
    root = ec ? *fallback : canonical;
  }

  // After a fallback this records the default cortex, so missing_ is what still holds the path
  // that failed.
  if (auto remembered = settings->remember_cortex(*root); !remembered) {
    notice("couldn't save settings: " + remembered.error());
  }
  auto follower = std::make_unique<Follower>(shell, *root, FollowerOptions{*data, cli_program});
  auto open = open_cortex_client(*root);
  if (!open) return std::unexpected(open.error());
  UpdateSettings updates{options.release, std::string(lib::kVersion),
                         options.app_folder ? options.app_folder : SidePlaces::of_this_process().app_folder, *data};
  return std::make_unique<AppState>(std::move(settings), std::move(*open), std::move(missing),
                                    std::move(missing_error), std::move(follower), std::move(updates));
}

}  // namespace qv::desktop
