// AppState: the desktop application's one managed record, through which every command reaches
// the settings, the open cortex with its engine client, the engine follower and the answer
// generation; and the start-up that makes it (settings, the choice of the cortex, the follower,
// the engine client), in its fixed order.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "agents/client/client.h"
#include "base/error.h"
#include "desktop/follower.h"
#include "desktop/keychain.h"
#include "desktop/settings_store.h"
#include "desktop/side_programs.h"
#include "dictation/engine.h"
#include "desktop/terminal.h"
#include "desktop/updates.h"

namespace qv::desktop {

class WindowShell;

// The open cortex: its root folder and the engine client for it.
struct OpenCortex {
  std::filesystem::path root;
  std::shared_ptr<const client::Client> client;
};

class AppState {
 public:
  AppState(std::unique_ptr<SettingsStore> settings, OpenCortex open, std::optional<std::string> missing,
           std::optional<std::string> missing_error, std::unique_ptr<Follower> follower, UpdateSettings updates);

  SettingsStore& settings() { return *settings_; }
  // The speech engine, over the data folder's "models" folder.
  dictation::Dictation& dictation() { return dictation_; }
  terminal::Panes& terminals() { return terminals_; }
  // The release the last check offered and its download.
  Updates& updates() { return updates_; }
  // The open cortex's root and a shared reference to its client, each taken under the read lock
  // and released before the caller uses them.
  std::filesystem::path cortex_root() const;
  std::shared_ptr<const client::Client> client() const;
  // A cortex switch, the `asked`-th invocation: shows `open` everywhere (the open cortex, the
  // follower, the `cortex` and recent list of Settings), closes the terminal panes (they run in
  // the old cortex's folder) and stops the answer being written.
  // Switches apply one at a time, and one asked for before a switch that has applied changes
  // nothing, so the last one asked for wins everywhere whatever order they finish in. Each switch
  // that applies emits "cortex-switched" ({"root": the root, as `cortex_info` gives it}) through
  // `shell` before the next can apply, so the last of these events names the cortex now open: a
  // page loaded before a later switch applied learns that it shows another one. False when it
  // changed nothing (and emitted nothing).
  bool switch_to(OpenCortex open, std::uint64_t asked, WindowShell& shell);

  // A starting answer: its number, and the cortex it answers from. Taken under the lock a
  // switch holds, so an answer never pairs its number with the cortex a switch replaced.
  struct AnswerStart {
    std::uint64_t number = 0;
    OpenCortex open;
  };
  AnswerStart begin_answer();
  // Whether answer `number` is still the one being written.
  bool answer_current(std::uint64_t number) const { return ask_generation.load() == number; }

  // The cortex Settings named when it failed to open at start-up, and why (a too-new index).
  const std::optional<std::string>& missing() const { return missing_; }
  const std::optional<std::string>& missing_error() const { return missing_error_; }

  // Raised by a newer question, answer_cancel and a cortex switch: a running answer whose
  // generation is older stops.
  std::atomic<std::uint64_t> ask_generation{0};

 private:
  std::unique_ptr<SettingsStore> settings_;
  std::mutex switch_mutex_;   // held for a whole switch: open, follower and Settings agree
  std::uint64_t switched_ = 0;  // the arrival of the last switch applied
  mutable std::shared_mutex open_mutex_;
  OpenCortex open_;
  std::optional<std::string> missing_;
  std::optional<std::string> missing_error_;
  std::unique_ptr<Follower> follower_;
  dictation::Dictation dictation_;
  Updates updates_;
  // Last, so the panes close (and their threads end) before anything else goes.
  terminal::Panes terminals_;
};

// Why a folder cannot be shown as the cortex.
struct CortexProblem {
  std::string message;
  bool index_too_new = false;  // the folder is there, but a newer build migrated its index
};

// The canonical root of a cortex folder, proven to open: "<path> isn't a folder" for a path that
// is no folder; the index's open error otherwise. A cortex without an index yet passes.
std::expected<std::filesystem::path, CortexProblem> check_cortex(const std::filesystem::path& folder);

// The engine client of `root`, with its host starter; "no data folder to find the engine in"
// without a data folder.
std::expected<OpenCortex, std::string> open_cortex_client(const std::filesystem::path& root);

// How long the engine client and the follower wait for a started host.
inline constexpr std::chrono::seconds kHostStartLimit{15};

struct SetupOptions {
  KeychainOpener keychain = system_keychain;
  // Where the side programs come from and go; none leaves them alone.
  std::optional<SidePlaces> side;
  // The download server and the key the application's updates trust (none: it checks, but
  // installs nothing), and the folder they install into (none: this executable's, when it can be
  // told; an update is refused without one).
  update::ReleaseSettings release;
  std::optional<std::filesystem::path> app_folder;
};

// Start-up: installs the side programs and starts the tray (with `side`), loads the settings from the configuration folder, chooses the cortex (the one
// Settings names, else the default one, created when missing), records it in the settings,
// starts the follower and builds the engine client. Fails for a missing configuration or data
// folder, or a default cortex that cannot be made.
std::expected<std::unique_ptr<AppState>, std::string> set_up(WindowShell& shell, const SetupOptions& options = {});

}  // namespace qv::desktop
