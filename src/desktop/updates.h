// The desktop application's own updates, in the three steps the page drives: a check of the
// download server's latest.json (with the daily count of Linux desktops when the person allows
// it), a download of that release's application archive with its progress, verified against the
// build's release key, and an install that puts the application and its side programs in place
// by one rename each, keeping the copies they replace for a rollback; the page then restarts into
// the new version. The release's archives, list and signature are the console program's update's
// (agents/update): one verifier, one unpacker, one installer.
//
// Between the steps the application holds the release the last check offered and the download
// made of it. A download is kept only while the release it belongs to is still the one offered,
// so a newer check never lets an older download be installed. A build without a release key
// checks, but downloads and installs nothing, saying why.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "agents/update/http_agent.h"
#include "agents/update/release_check.h"
#include "agents/update/update.h"
#include "desktop/command.h"

namespace qv::desktop {

// What the updates need of the build and of this installation.
struct UpdateSettings {
  update::ReleaseSettings release;   // the download server and the key releases are signed with
  std::string running;               // the running application's version
  // Where quillvane_app and its side programs are installed; none when that could not be told,
  // and then nothing is installed.
  std::optional<std::filesystem::path> app_folder;
  std::filesystem::path data_dir;    // the daily count, the downloads and the previous version
};

// An update the check found: the version on offer, the running one, and the release's
// publication time as release_date gives it.
struct UpdateInfo {
  std::string version;
  std::string current;
  std::optional<std::string> date;
  bool operator==(const UpdateInfo&) const = default;
};

// update_check's reply: {"version","current","date"} or null.
std::string update_info_json(const std::optional<UpdateInfo>& info);
// One progress message of update_download: {"received":N,"total":N or null}.
std::string progress_json(std::uint64_t received, std::optional<std::uint64_t> total);
// An RFC 3339 time in its own offset as the update notice shows it: "2025-03-04 5:06:07.0
// +00:00:00" (the fraction without trailing zeros but one digit at least); none when the text is
// no such time.
std::optional<std::string> release_date(std::string_view rfc3339);

// The folder of the data folder that keeps the versions the last update replaced.
std::filesystem::path previous_app_folder(const std::filesystem::path& data_dir);

class Updates {
 public:
  // Removes the downloads of earlier runs that were never installed (their processes have
  // ended: the application ends without tidying up).
  explicit Updates(UpdateSettings settings);
  ~Updates();  // a download never installed is deleted
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  // Asks for the latest release: the update when it is newer than the running version, else
  // none (also when the server answers 204: it has no release). With `count`, the first check of
  // the local day carries the header Quillvane-Count: linux, and the day counts as sent once the
  // check succeeded. A successful check replaces the offer and drops a download of another
  // version; a failed one changes nothing. The error is a sentence for the person.
  std::expected<std::optional<UpdateInfo>, std::string> check(bool count);
  // Downloads and verifies the offered release, reporting each piece received; nothing to do
  // when it is downloaded already. Errors: "No update to download", the download's sentence, or
  // the offer having changed while it downloaded.
  std::expected<void, std::string> download(const update::OnProgress& progress);
  // Checks the downloaded release again and installs it into the application's folder; gives
  // the installed application to restart into. The download is used up either way. Errors: "The
  // update hasn't downloaded yet", the application's folder being unknown (refused before anything
  // is touched), or why the release could not be installed.
  std::expected<std::filesystem::path, std::string> install();

 private:
  struct Offer {
    std::string version;
    std::optional<std::string> date;
  };
  struct Download {
    std::string version;
    std::string folder;             // its folder's name in the data folder's downloads
    std::filesystem::path working;  // that folder, private to this download: the archive, then what it unpacks to
    update::SignedList list;
  };

  UpdateSettings settings_;
  std::mutex mutex_;  // held only to read or replace the two slots, never across work
  std::optional<Offer> found_;
  std::optional<Download> downloaded_;
  std::uint64_t downloads_ = 0;  // numbers each download's folder
};

namespace commands {
Reply update_check(const CommandCall& call);
Reply update_download(const CommandCall& call);
Reply update_install(const CommandCall& call);
}  // namespace commands

// Puts back the application and side programs the last update replaced; gives the version now
// installed. Errors: the application's folder is unknown, there is nothing to go back to, or the
// file system's.
std::expected<std::string, std::string> roll_back_app(const UpdateSettings& settings);

}  // namespace qv::desktop
