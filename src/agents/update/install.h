// Installing the console program where it stays: `quillvane` in the bin folder (the data
// folder's `bin`), with `qil` beside it as a hard link to the same file, and the bin folder on
// the user's PATH. A program file is never written in place: a new copy is written under the
// target's name and ".partial-<pid>", then one rename puts it over the target, so there is never
// a moment without an installed program, a failure leaves the old one, and programs that run
// from the old file keep running it. The desktop application installs its programs with the
// same operations.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qv::install {

// The data folder's "bin"; none without a data folder.
std::optional<std::filesystem::path> bin_folder();

// `quillvane` in the bin folder when it is the very file of `running`, else none.
std::optional<std::filesystem::path> installed_path(const std::filesystem::path& running,
                                                    const std::filesystem::path& bin);

// The version of an installed `quillvane` that is newer than this program; none when there is
// none, it is `program` itself, it names no version or it is not newer.
std::optional<std::string> installed_program(const std::filesystem::path& program, const std::filesystem::path& bin);

// Puts `source` into the bin folder as `quillvane` and links `qil` to it; gives the installed
// path. Errors: the file system's error of the copy, link or rename.
std::expected<std::filesystem::path, IoError> install_copy(const std::filesystem::path& source,
                                                           const std::filesystem::path& bin);

// What installing the command-line program did: the installed path, or, when the bin folder
// already held a newer `quillvane` and it was to be kept, that copy's path and version.
struct Placed {
  std::filesystem::path path;
  std::optional<std::string> kept;  // the version of the newer copy left in place
};

// The one install of the command-line program, for `quillvane install` and the desktop
// application alike: with `keep_newer`, a newer `quillvane` already in the bin folder stays
// (installed_program); otherwise `source` is put in place (install_copy). Errors: the copy's.
std::expected<Placed, IoError> install_program(const std::filesystem::path& source, const std::filesystem::path& bin,
                                               bool keep_newer);

// Puts `source` into the bin folder under `name` (nothing is copied when it is that file
// already), then removes leftovers of that name; gives the target's path.
std::expected<std::filesystem::path, IoError> copy_as(const std::filesystem::path& source,
                                                      const std::filesystem::path& bin, const std::string& name);

// Deletes the files of `folder` whose names begin with one of `prefixes`, except `keep` and the
// partial copies of installs that are still running; failures are ignored.
void remove_leftovers(const std::filesystem::path& folder, const std::filesystem::path& keep,
                      const std::vector<std::string>& prefixes);

// Puts the folder of `installed` on the user's PATH for new terminals, unless PATH has it:
// when ~/.local/bin is on PATH, links to `quillvane` and `qil` there; otherwise one line in
// ~/.profile, marked as ours and replaced (never repeated) by later installs.
std::expected<void, IoError> add_to_user_path(const std::filesystem::path& installed);

// The ~/.profile line that puts `folder` on PATH.
std::string profile_line(const std::filesystem::path& folder);

}  // namespace qv::install

namespace qv::update {

// After an update or a rollback to `version`: how many live agent sessions still run another
// version ("1 open agent session still runs the version it started with; start a new session
// to use 0.9.2."); none when there are none or there is no run folder.
std::optional<std::string> open_sessions_notice(std::string_view version);

}  // namespace qv::update
