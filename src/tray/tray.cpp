/*
 * Builds the state the tray's commands share and opens the way from a note command to the engine.
 * Tray::notes resolves the current cortex, checks the path, then asks the NoteHosts function for a
 * host; engine_hosts supplies one that wraps a client able to start the engine. The status record
 * is the only member guarded here by status_mutex_.
 */
#include "tray/tray.h"

#include <chrono>

#include "agents/client/client.h"
#include "agents/client/host_start.h"
#include "agents/client/operations.h"
#include "agents/state/version.h"
#include "desktop/side_paths.h"
#include "tray/places.h"
#include "tray/prefs.h"

namespace qv::tray {

namespace fs = std::filesystem;

std::string_view version() { return lib::kVersion; }

std::optional<fs::path> app_argument(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--app") continue;
    // The next argument is taken whatever it looks like: "--app", "--app" gives the path "--app".
    if (i + 1 < args.size()) return fs::path(args[i + 1]);
    return std::nullopt;
  }
  return std::nullopt;
}

namespace {

constexpr auto kHostStartLimit = std::chrono::seconds(15);

class EngineHost final : public NoteHost {
 public:
  EngineHost(const fs::path& data, const fs::path& cortex) : client_(data, cortex) {
    // The starter is stored in the client and runs after the constructor has returned, so it holds
    // its own copy of `data`; a captured reference could dangle.
    client_.set_starter([data]() -> std::expected<void, std::string> {
      auto live = client::ensure_running(desktop::cli_program, data, kHostStartLimit);
      if (!live) return std::unexpected(live.error());
      return {};
    });
  }

  client::Result<std::optional<std::string>> read(std::string_view path) override {
    auto note = client::read_note(client_, path);
    if (note) return std::optional<std::string>(std::move(note->content));
    // Only the API's own not_found becomes an empty result. Other failures stay errors, so an
    // unreachable engine is not mistaken for a missing note.
    if (note.error().kind == client::Error::Kind::api && note.error().api.kind == host::ApiErrorKind::not_found) {
      return std::optional<std::string>();
    }
    return std::unexpected(note.error());
  }

  client::Result<void> save(std::string_view path, std::string_view content, std::optional<std::string> base) override {
    return client::save_note(client_, path, content, std::move(base));
  }

  client::Result<std::string> create(std::string_view dir, std::string_view title, std::string_view body) override {
    return client::create_note(client_, dir, title, std::string(body));
  }

 private:
  client::Client client_;
};

}  // namespace

NoteHosts engine_hosts(std::optional<fs::path> data) {
  return [data](const fs::path& cortex) -> std::expected<std::unique_ptr<NoteHost>, std::string> {
    // A missing data folder is reported on each request for a host, not when the function is made,
    // so the tray can start without one.
    if (!data) return std::unexpected("There's no data folder to find Quillvane's engine in.");
    return std::make_unique<EngineHost>(*data, cortex);
  };
}

Tray::Tray(fs::path config, std::optional<fs::path> app, std::optional<fs::path> data, NoteHosts hosts,
           dictation::Dictation::Microphones microphones)
    : config_(std::move(config)), app_(std::move(app)), data_(std::move(data)), hosts_(std::move(hosts)) {
  // The parameter `data` has been moved from by now, so the member is read. Without a models
  // folder dictation_ stays null.
  if (auto models = models_folder(data_)) dictation_ = std::make_unique<dictation::Dictation>(*models, std::move(microphones));
}

std::optional<TrayStatus> Tray::last_status() const {
  std::lock_guard lock(status_mutex_);
  return last_status_;
}

void Tray::store_status(TrayStatus status) {
  std::lock_guard lock(status_mutex_);
  last_status_ = std::move(status);
}

json::Value Tray::view() const {
  // The mutex is not recursive: calling last_status() or store_status() while this lock is held
  // would deadlock, hence the direct use of last_status_.
  std::lock_guard lock(status_mutex_);
  json::Value v = json::Value::object();
  v["status"] = last_status_ ? to_json(*last_status_) : json::Value(nullptr);
  v["overlay"] = read_prefs(prefs_file());
  v["quick_keys"] = "Ctrl+Alt+N";
  v["version"] = std::string(version());
  return v;
}

std::expected<Tray::Scoped, std::string> Tray::notes(std::optional<std::string_view> path) {
  auto root = cortex();
  if (!root) return std::unexpected(root.error());
  if (path) {
    if (auto checked = check_note(*root, *path); !checked) return std::unexpected(checked.error());
  }
  auto host = hosts_(*root);
  if (!host) return std::unexpected(host.error());
  // The reference is taken before the pointer moves, because *host is null afterwards. The object
  // itself stays where it is, so the scope is valid as long as Scoped keeps the host and the Tray,
  // which owns seen_, lives.
  NoteHost& held = **host;
  return Scoped{std::move(*host), NoteScope{held, seen_, root->string()}};
}

}  // namespace qv::tray
