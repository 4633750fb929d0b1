// Updating the installed console program to a release of the maker's download server. A release
// V lives under `<base>/v<V>/`: the archive quillvane-cli-v<V>-x86_64-unknown-linux-gnu.tar.gz
// (a folder of the same name holding `quillvane`), checksums.txt (sha256sum lines) and its
// minisign signature checksums.txt.minisig. Nothing is unpacked or run before the signature of
// the list holds against the build's release key and the archive's hash matches the list; the
// program then has to name V itself. The copy it replaces is kept in the data folder's
// `previous` folder for a rollback, and the new one is installed as `install` does.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agents/update/release_check.h"
#include "base/failure.h"

namespace qv::update {

inline constexpr std::string_view kTarget = "x86_64-unknown-linux-gnu";

// The addresses and names of one release.
struct ReleaseFiles {
  std::string folder;         // <base>/v<version>
  std::string stem;           // quillvane-cli-v<version>-<target>
  std::string archive_name;   // <stem>.tar.gz
  std::string archive;        // <folder>/<archive_name>
  std::string checksums;      // <folder>/checksums.txt
  std::string signature;      // <folder>/checksums.txt.minisig
};
ReleaseFiles release_files(std::string_view base, std::string_view version);

// The previous copy, for `update --rollback`: `previous/quillvane` in the data folder.
std::filesystem::path previous_copy_path(const std::filesystem::path& data_dir);

// The hash that checksums.txt gives for `file_name` (in lower case): the first line whose text
// after the hash and one white-space character, trimmed and without leading "*", is that name.
std::optional<std::string> expected_hash(std::string_view checksums, std::string_view file_name);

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
