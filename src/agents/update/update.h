// Updating to a release of the maker's download server, for the console program and the desktop
// application alike. A release V lives under `<base>/v<V>/`: the console program's archive
// quillvane-cli-v<V>-x86_64-unknown-linux-gnu.tar.gz (a folder of the same name holding
// `quillvane`), the desktop application's quillvane-app-v<V>-x86_64-unknown-linux-gnu.tar.gz (a
// folder of the same name holding `quillvane_app`, `quillvane` and, once there is one,
// `quillvane-tray`), checksums.txt (sha256sum lines of both) and its minisign signature
// checksums.txt.minisig. Nothing is unpacked or run before the signature of the list holds
// against the build's release key and the archive's hash matches the list; the `quillvane` it
// carries then has to name V itself. The copies it replaces are kept in the data folder for a
// rollback, and the new ones are put in place one rename each, as `install` does.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agents/update/http_agent.h"
#include "agents/update/release_check.h"
#include "base/failure.h"

namespace qv::update {

inline constexpr std::string_view kTarget = "x86_64-unknown-linux-gnu";

// Which archive of a release: the console program's or the desktop application's.
enum class Package { cli, app };

// The addresses and names of one release.
struct ReleaseFiles {
  std::string folder;         // <base>/v<version>
  std::string stem;           // quillvane-<cli|app>-v<version>-<target>
  std::string archive_name;   // <stem>.tar.gz
  std::string archive;        // <folder>/<archive_name>
  std::string checksums;      // <folder>/checksums.txt
  std::string signature;      // <folder>/checksums.txt.minisig
};
ReleaseFiles release_files(std::string_view base, std::string_view version, Package package = Package::cli);

// The previous copy, for `update --rollback`: `previous/quillvane` in the data folder.
std::filesystem::path previous_copy_path(const std::filesystem::path& data_dir);

// The hash that checksums.txt gives for `file_name` (in lower case): the first line whose text
// after the hash and one white-space character, trimmed and without leading "*", is that name.
std::optional<std::string> expected_hash(std::string_view checksums, std::string_view file_name);

// The signed list a downloaded archive matched, kept to check the archive again before it is
// unpacked.
struct SignedList {
  std::string checksums;
  std::string signature;
};

// Downloads the archive of `release` into `working` (which must exist) as its archive name,
// reporting progress, then its checksums.txt and signature, and checks them (check_archive).
// Refused at once, downloading nothing, by a build without a release key. Errors are the
// sentences of the update command.
std::expected<SignedList, Failure> download_checked(const ReleaseSettings& build, const ReleaseFiles& release,
                                                    const std::filesystem::path& working,
                                                    const OnProgress& progress = {});

// Whether `archive` is the one `list` names for `release`, the list signed with `public_key`.
std::expected<void, Failure> check_archive(std::string_view public_key, const ReleaseFiles& release,
                                           const std::filesystem::path& archive, const SignedList& list);

// Unpacks the checked archive of `release` in `working` and gives the folder that holds its
// programs: each of `programs` a regular file there, made runnable, and its `quillvane` saying
// it is `version`.
std::expected<std::filesystem::path, Failure> unpack_checked(const ReleaseFiles& release,
                                                             const std::filesystem::path& working,
                                                             std::span<const std::string_view> programs,
                                                             std::string_view version);

// Puts each of `names` that `from` holds into `into` by one rename each. With `keep`, the copy
// each replaces is kept there first (a name `into` lacks leaves none there), and a failure part
// of the way puts back what was replaced. Errors: the file system's, saying which file.
std::expected<void, Failure> replace_programs(const std::filesystem::path& from, const std::filesystem::path& into,
                                              const std::optional<std::filesystem::path>& keep,
                                              std::span<const std::string_view> names);

// Downloads, verifies, unpacks and checks release `target` in `working` (which must exist; the
// caller removes it), keeps `installed` (when it exists) as the previous copy and installs the
// new program into `bin`. Nothing is written into `bin` before everything checked out. Errors
// are the sentences of the update command.
std::expected<void, Failure> download_and_install(const ReleaseSettings& build, const std::string& target,
                                                  const std::filesystem::path& working,
                                                  const std::filesystem::path& installed,
                                                  const std::filesystem::path& data_dir,
                                                  const std::filesystem::path& bin);

}  // namespace qv::update
