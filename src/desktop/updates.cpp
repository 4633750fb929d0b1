#include "desktop/updates.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>

#include "agents/state/version.h"
#include "base/real_tree.h"
#include "desktop/app_state.h"
#include "desktop/shell.h"
#include "mcp/json_reader.h"
#include "platform/process.h"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kCheckLimit = 30s;
// The application and the programs it carries; the application goes last, so that the programs
// it installs at its next start are already the new ones.
constexpr std::array<std::string_view, 3> kInstalled = {"quillvane-tray", "quillvane", "quillvane_app"};
// What every application archive must carry; the tray comes with releases that have one.
constexpr std::array<std::string_view, 2> kRequired = {"quillvane_app", "quillvane"};
// Without its own folder the application would not know what it replaces.
constexpr std::string_view kUnknownFolder = "couldn't tell which folder Quillvane runs from, so nothing was installed";

std::string quoted(const std::string& text) { return json::Value(text).dump(); }

// The data folder's folder of downloads, one folder "<pid>-<n>" per download, named by the
// process that made it.
constexpr std::string_view kDownloads = "app-update";

fs::path downloads_folder(const fs::path& data_dir) { return data_dir / kDownloads; }

// Removes a download's folder, never following a link out of the data folder.
void remove_download(const fs::path& data_dir, const std::string& name) {
  (void)lib::RealTree(data_dir).remove_tree(fs::path(kDownloads) / name);
}

// The process that made the download folder `name` ("<pid>-<n>"); none for another name.
std::optional<int> download_owner(std::string_view name) {
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  int pid = 0;
  const auto [end, err] = std::from_chars(name.data(), name.data() + dash, pid);
  std::uint64_t number = 0;
  const auto rest = name.substr(dash + 1);
  const auto [last, err2] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  if (err != std::errc() || end != name.data() + dash || pid <= 0 || err2 != std::errc() || rest.empty() ||
      last != rest.data() + rest.size())
    return std::nullopt;
  return pid;
}

// The application ends without tidying up, so the downloads of earlier runs that were never
// installed are removed when the next one starts: those whose process no longer runs.
void sweep_downloads(const fs::path& data_dir) {
  const lib::RealTree data(data_dir);
  auto names = data.names(kDownloads);
  if (!names) return;  // none yet, or not a real folder: nothing of ours to remove
  for (const auto& name : *names) {
    const auto owner = download_owner(name);
    if (owner && !platform::pid_alive(*owner)) remove_download(data_dir, name);
  }
}

// Reads `count` decimal digits at `at`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  at += count;
  return value;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

std::string two(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

std::string update_info_json(const std::optional<UpdateInfo>& info) {
  if (!info) return "null";
  return R"({"version":)" + quoted(info->version) + R"(,"current":)" + quoted(info->current) +
         R"(,"date":)" + (info->date ? quoted(*info->date) : "null") + "}";
}

std::string progress_json(std::uint64_t received, std::optional<std::uint64_t> total) {
  return R"({"received":)" + std::to_string(received) + R"(,"total":)" +
         (total ? std::to_string(*total) : std::string("null")) + "}";
}

std::optional<std::string> release_date(std::string_view t) {
  std::size_t at = 0;
  const auto year = digits(t, at, 4);
  if (!year || !expect(t, at, '-')) return std::nullopt;
  const auto month = digits(t, at, 2);
  if (!month || !expect(t, at, '-')) return std::nullopt;
  const auto day = digits(t, at, 2);
  if (!day || at >= t.size() || (t[at] != 'T' && t[at] != 't' && t[at] != ' ')) return std::nullopt;
  ++at;
  const auto hour = digits(t, at, 2);
  if (!hour || !expect(t, at, ':')) return std::nullopt;
  const auto minute = digits(t, at, 2);
  if (!minute || !expect(t, at, ':')) return std::nullopt;
  const auto second = digits(t, at, 2);
  if (!second) return std::nullopt;
  std::string fraction;
  if (at < t.size() && t[at] == '.') {
    ++at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') fraction += t[at++];
    if (fraction.empty()) return std::nullopt;
  }
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  if (fraction.empty()) fraction = "0";
  std::string offset;
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
    ++at;
    offset = "+00:00:00";
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    const char sign = t[at++];
    const auto oh = digits(t, at, 2);
    if (!oh || !expect(t, at, ':')) return std::nullopt;
    const auto om = digits(t, at, 2);
    if (!om) return std::nullopt;
    offset = sign + two(*oh) + ":" + two(*om) + ":00";
  }
  if (offset.empty() || at != t.size() || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 ||
      *minute > 59 || *second > 60)
    return std::nullopt;
  char year_text[16];
  std::snprintf(year_text, sizeof year_text, "%04d", *year);
  return std::string(year_text) + "-" + two(*month) + "-" + two(*day) + " " + std::to_string(*hour) + ":" + two(*minute) + ":" + two(*second) +
         "." + fraction + " " + offset;
}

fs::path previous_app_folder(const fs::path& data_dir) { return data_dir / "previous-app"; }

Updates::Updates(UpdateSettings settings) : settings_(std::move(settings)) { sweep_downloads(settings_.data_dir); }

Updates::~Updates() {
  if (downloaded_) remove_download(settings_.data_dir, downloaded_->folder);
}

std::expected<std::optional<UpdateInfo>, std::string> Updates::check(bool count) {
  const std::string base = update::download_base(settings_.release.download_base);
  std::optional<update::Count> counted;
  if (count) counted = update::Count{settings::CountKind::linux, update::CountRecorded::once_checked};
  auto latest = update::fetch_release(base, kCheckLimit, counted);
  if (!latest) return std::unexpected(latest.error().sentence());

  // No release (the server's 204), or none newer: nothing is offered.
  std::optional<Offer> offer;
  if (*latest && lib::version_less(settings_.running, (*latest)->version))
    offer = Offer{(*latest)->version, (*latest)->pub_date};
  std::optional<Download> dropped;
  {
    std::lock_guard lock(mutex_);
    if (downloaded_ && (!offer || downloaded_->version != offer->version)) {
      dropped = std::move(downloaded_);
      downloaded_.reset();
    }
    found_ = offer;
  }
  if (dropped) remove_download(settings_.data_dir, dropped->folder);
  if (!offer) return std::nullopt;
  return UpdateInfo{offer->version, settings_.running, offer->date ? release_date(*offer->date) : std::nullopt};
}

std::expected<void, std::string> Updates::download(const update::OnProgress& progress) {
  Offer offer;
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    if (!found_) return std::unexpected("No update to download");
    offer = *found_;
    if (downloaded_ && downloaded_->version == offer.version) return {};
    number = ++downloads_;
  }
  // Each download has a folder of its own in the private data folder.
  const std::string folder = std::to_string(::getpid()) + "-" + std::to_string(number);
  const fs::path working = downloads_folder(settings_.data_dir) / folder;
  remove_download(settings_.data_dir, folder);
  if (auto made = lib::RealTree(settings_.data_dir).folder(fs::path(kDownloads) / folder, true); !made)
    return std::unexpected(working.string() + ": " + made.error().message);
  ::chmod(downloads_folder(settings_.data_dir).c_str(), 0700);

  const auto release = update::release_files(update::download_base(settings_.release.download_base), offer.version,
                                             update::Package::app);
  auto list = update::download_checked(settings_.release, release, working, progress);
  if (!list) {
    remove_download(settings_.data_dir, folder);
    return std::unexpected(list.error().sentence());
  }
  std::optional<Download> replaced;
  bool still_offered = false;
  {
    std::lock_guard lock(mutex_);
    // A check that finished meanwhile may offer another version, or none: this download is
    // then not the update any more.
    still_offered = found_ && found_->version == offer.version;
    if (still_offered) {
      replaced = std::move(downloaded_);
      downloaded_ = Download{offer.version, folder, working, std::move(*list)};
    }
  }
  if (replaced) remove_download(settings_.data_dir, replaced->folder);
  if (!still_offered) {
    remove_download(settings_.data_dir, folder);
    return std::unexpected("a newer check replaced Quillvane " + offer.version + " while it downloaded; nothing was kept");
  }
  return {};
}

std::expected<fs::path, std::string> Updates::install() {
  if (!settings_.app_folder) return std::unexpected(std::string(kUnknownFolder));
  std::optional<Download> taken;
  {
    std::lock_guard lock(mutex_);
    taken = std::move(downloaded_);
    downloaded_.reset();
  }
  if (!taken) return std::unexpected("The update hasn't downloaded yet");
  struct Cleanup {
    const fs::path& data_dir;
    std::string folder;
    ~Cleanup() { remove_download(data_dir, folder); }
  } cleanup{settings_.data_dir, taken->folder};

  const auto release = update::release_files(update::download_base(settings_.release.download_base), taken->version,
                                             update::Package::app);
  // The archive lay on disk since it was checked: it is checked again before it is unpacked.
  if (auto checked = update::check_archive(settings_.release.public_key, release,
                                           taken->working / release.archive_name, taken->list);
      !checked)
    return std::unexpected(checked.error().sentence());
  const auto folder = update::unpack_checked(release, taken->working, kRequired, taken->version);
  if (!folder) return std::unexpected(folder.error().sentence());
  if (auto put = update::replace_programs(*folder, *settings_.app_folder, previous_app_folder(settings_.data_dir),
                                          kInstalled);
      !put)
    return std::unexpected(put.error().sentence());
  return *settings_.app_folder / "quillvane_app";
}

namespace commands {

Reply update_check(const CommandCall& call) {
  auto found = call.state->updates().check(call.args.boolean("count"));
  if (!found) return Reply::error(found.error());
  return Reply::json_text(update_info_json(*found));
}

Reply update_download(const CommandCall& call) {
  auto channel = call.args.channel("onProgress");
  // A page that has gone drops the progress; the download goes on.
  auto done = call.state->updates().download([channel](std::uint64_t received, std::optional<std::uint64_t> total) {
    if (channel) channel->send(progress_json(received, total));
  });
  if (!done) return Reply::error(done.error());
  return Reply::null();
}

Reply update_install(const CommandCall& call) {
  auto installed = call.state->updates().install();
  if (!installed) return Reply::error(installed.error());
  call.shell.restart(*installed);
  return Reply::null();
}

}  // namespace commands

std::expected<std::string, std::string> roll_back_app(const UpdateSettings& settings) {
  if (!settings.app_folder) return std::unexpected(std::string(kUnknownFolder));
  const fs::path previous = previous_app_folder(settings.data_dir);
  std::error_code ec;
  if (!fs::is_regular_file(previous / "quillvane_app", ec))
    return std::unexpected("there's no earlier Quillvane to go back to: no update has replaced one here");
  const std::string version = lib::exe_version(previous / "quillvane").value_or("an earlier version");
  // What is rolled back is not kept: the next update brings it again.
  if (auto put = update::replace_programs(previous, *settings.app_folder, std::nullopt, kInstalled); !put)
    return std::unexpected(put.error().sentence());
  return version;
}

}  // namespace qv::desktop
