// The tray's state, shared by its commands, its status thread and its windows: the folders it
// resolved at start, the program given with --app, the latest status record (behind its mutex),
// the pending-dictation flag of Ctrl+Alt+M, the texts the quick note last read or wrote, the
// dictation engine, and the road to the shared host for each note operation.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictation/engine.h"
#include "mcp/json_reader.h"
#include "tray/quick.h"
#include "tray/status.h"

namespace qv::tray {

// The tray's version, as tray.json and the menu page show it.
std::string_view version();

// The path after the first "--app" of the arguments (the program's name left out); none when
// there is none or "--app" comes last. "--app=<path>" and every other argument are ignored.
std::optional<std::filesystem::path> app_argument(const std::vector<std::string>& args);

// The engine road for one note operation on a cortex; or why there is none.
using NoteHosts = std::function<std::expected<std::unique_ptr<NoteHost>, std::string>(const std::filesystem::path& cortex)>;

// The engine client of the data folder for the cortex, starting `quillvane mcp host` (found as the
// desktop application finds it) when no host answers, for up to 15 s. Without a data folder:
// "There's no data folder to find Quillvane's engine in.".
NoteHosts engine_hosts(std::optional<std::filesystem::path> data);

class Tray {
 public:
  // `microphones` gives each recording its microphone (the system's but in tests).
  Tray(std::filesystem::path config, std::optional<std::filesystem::path> app, std::optional<std::filesystem::path> data,
       NoteHosts hosts, dictation::Dictation::Microphones microphones = dictation::system_microphone);

  const std::filesystem::path& config_dir() const { return config_; }
  const std::optional<std::filesystem::path>& app_path() const { return app_; }
  const std::optional<std::filesystem::path>& data_dir() const { return data_; }
  std::filesystem::path prefs_file() const { return config_ / "tray-settings.json"; }
  // Where the icon's picture is put for the indicator to load by name. One folder, not a fresh
  // temporary one per start: only the tray holding tray.lock writes it, and a tray killed
  // outright leaves nothing behind that the next start does not take up again.
  std::filesystem::path icon_dir() const { return config_ / "tray-icon"; }

  std::optional<TrayStatus> last_status() const;
  void store_status(TrayStatus status);
  // {status, overlay, quick_keys, version}; the status lock held while it is built.
  json::Value view() const;

  // Ctrl+Alt+M's request, taken exactly once.
  void request_dictation() { pending_dictation_.store(true); }
  bool take_dictation() { return pending_dictation_.exchange(false); }

  // The engine; none without a data folder for its models.
  dictation::Dictation* dictation() { return dictation_.get(); }
  // The recordings whose microphone is, or is being, opened. Counted rather than flagged: the
  // engine stops an older recording when a newer one starts, and the older one's end arrives
  // later on a thread of its own; and an end may come before its start has returned.
  void recording_started() { recordings_.fetch_add(1); }
  void recording_ended() { recordings_.fetch_sub(1); }
  bool microphone_open() const { return recordings_.load() > 0; }

  // The note operations' scope on the current cortex, or the first failure's text (the cortex,
  // then `path` when given, then the engine).
  struct Scoped {
    std::unique_ptr<NoteHost> host;
    NoteScope scope;
  };
  std::expected<Scoped, std::string> notes(std::optional<std::string_view> path);
  // The current cortex.
  std::expected<std::filesystem::path, std::string> cortex() const { return current_cortex(config_); }

 private:
  std::filesystem::path config_;
  std::optional<std::filesystem::path> app_;
  std::optional<std::filesystem::path> data_;
  NoteHosts hosts_;
  mutable std::mutex status_mutex_;
  std::optional<TrayStatus> last_status_;
  std::atomic<bool> pending_dictation_{false};
  std::atomic<int> recordings_{0};
  SeenTexts seen_;
  std::unique_ptr<dictation::Dictation> dictation_;
};

}  // namespace qv::tray
