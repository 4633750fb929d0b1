/*
 * Takes a release from the download server to an installed program, one gate after another.
 * download_checked puts the archive into the working folder and has check_archive test it,
 * unpack_checked opens it and confirms its version, and only then does download_and_install put
 * the old program aside and the new one in place. The order matters, because unpack_checked itself
 * looks at neither signature nor hash. replace_programs installs several programs from an unpacked
 * folder, with a way back when copies are kept.
 */
#include "agents/update/update.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "agents/state/version.h"
#include "agents/update/archive.h"
#include "agents/update/http_agent.h"
#include "agents/update/install.h"
#include "agents/update/signature.h"
#include "base/hash.h"
#include "base/unicode.h"

namespace qv::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kDownloadLimit = 900s;
constexpr std::uint64_t kMaxArchive = 512ull * 1024 * 1024;
constexpr std::size_t kMaxChecksums = 10 * 1024 * 1024;
constexpr std::size_t kMaxSignature = 64 * 1024;
constexpr const char* kNothingInstalled = "; nothing was installed";

std::unexpected<Failure> io_failure(const IoError& error) { return failure(error.message); }

// The first white-space character of a line (Unicode White_Space), or npos.
std::size_t first_space(std::string_view line) {
  // Steps by whole code points, so a byte inside a longer character isn't taken for a space. The
  // result is a byte offset.
  for (std::size_t i = 0; i < line.size();) {
    const auto d = unicode::decode_at(line, i);
    if (unicode::is_white_space(d.ch)) return i;
    i += d.len;
  }
  return std::string_view::npos;
}

}  // namespace

ReleaseFiles release_files(std::string_view base, std::string_view version, Package package) {
  ReleaseFiles r;
  r.folder = std::string(base) + "/v" + std::string(version);
  // For the console program at 0.9.2: "quillvane-cli-v0.9.2-x86_64-unknown-linux-gnu". The stem
  // names the archive, its line in checksums.txt and the folder inside it, so all three must
  // change together.
  r.stem = std::string(package == Package::app ? "quillvane-app-v" : "quillvane-cli-v") + std::string(version) + "-" +
           std::string(kTarget);
  r.archive_name = r.stem + ".tar.gz";
  r.archive = r.folder + "/" + r.archive_name;
  r.checksums = r.folder + "/checksums.txt";
  r.signature = r.checksums + ".minisig";
  return r;
}

fs::path previous_copy_path(const fs::path& data_dir) { return data_dir / "previous" / "quillvane"; }

std::optional<std::string> expected_hash(std::string_view checksums, std::string_view file_name) {
  while (!checksums.empty()) {
    const auto end = checksums.find('\n');
    std::string_view line = checksums.substr(0, end);
    // Moves on before the line is judged, so the `continue` below can't meet the same line again.
    checksums = end == std::string_view::npos ? std::string_view() : checksums.substr(end + 1);
    const auto space = first_space(line);
    if (space == std::string_view::npos) continue;
    const auto d = unicode::decode_at(line, space);
    // sha256sum puts two characters between hash and name, the second a space or "*". The first is
    // skipped by its decoded length, trim takes a second space and a trailing CR: "AB12 *x.tar.gz"
    // gives the name "x.tar.gz" and the hash "ab12".
    std::string_view name = unicode::trim(line.substr(space + d.len));
    while (name.starts_with('*')) name.remove_prefix(1);
    if (name == file_name) {
      std::string hash(line.substr(0, space));
      for (char& c : hash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return hash;
    }
  }
  return std::nullopt;
}

std::expected<SignedList, Failure> download_checked(const ReleaseSettings& build, const ReleaseFiles& release,
                                                    const fs::path& working, const OnProgress& progress) {
  // Without the key nothing downloaded could be trusted, so nothing is downloaded.
  if (build.public_key.empty())
    return failure("this quillvane was built without a release key, so it can't check a download" +
                   std::string(kNothingInstalled));
  const HttpAgent agent(download_base(build.download_base), kDownloadLimit);
  const fs::path archive = working / release.archive_name;
  {
    // The enclosing block closes the file before check_archive opens it by path to hash it.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(archive.c_str(), "wbe"), std::fclose);
    if (!file) return io_failure(IoError::last(archive.string()));
    auto got = agent.get_file(release.archive, file.get(), kMaxArchive, progress);
    // Buffered bytes may reach a full disk only now. The deleter drops the result of fclose, so a
    // failed write has to be noticed here.
    if (got && std::fflush(file.get()) != 0) got = std::unexpected(IoError::last(archive.string()).message);
    if (!got) return failure("the download failed (" + release.archive + ")", {got.error()});
  }
  auto checksums = agent.get_text(release.checksums, kMaxChecksums);
  if (!checksums)
    return failure("couldn't download the release's checksums.txt (" + release.checksums + ")", {checksums.error()});
  auto signature = agent.get_text(release.signature, kMaxSignature);
  if (!signature)
    return failure("couldn't get the signature of the release's checksums.txt (" + release.signature + ")" +
                       kNothingInstalled,
                   {signature.error()});
  SignedList list{std::move(*checksums), std::move(*signature)};
  if (auto checked = check_archive(build.public_key, release, archive, list); !checked)
    return std::unexpected(checked.error());
  return list;
}

std::expected<void, Failure> check_archive(std::string_view public_key, const ReleaseFiles& release,
                                           const fs::path& archive, const SignedList& list) {
  // The signature comes first: until it holds, the list is just text from the server and its
  // hashes prove nothing.
  if (auto signed_ = verify_signature(public_key, list.checksums, list.signature); !signed_)
    return failure("the release's checksums.txt isn't signed with quillvane's release key" +
                       std::string(kNothingInstalled),
                   {signed_.error()});
  const auto expected = expected_hash(list.checksums, release.archive_name);
  auto actual = core::sha256_file_hex(archive);
  if (!actual) return io_failure(actual.error());
  // An archive the list doesn't name is refused just like one with a wrong hash.
  if (!expected || *expected != *actual)
    return failure("the download doesn't match the release's checksums.txt" + std::string(kNothingInstalled));
  return {};
}

std::expected<fs::path, Failure> unpack_checked(const ReleaseFiles& release, const fs::path& working,
                                                std::span<const std::string_view> programs, std::string_view version) {
  if (auto unpacked = unpack_tar_gz(working / release.archive_name, working); !unpacked)
    return failure("couldn't unpack the download: " + unpacked.error());
  const fs::path folder = working / release.stem;
  for (const std::string_view name : programs) {
    const fs::path program = folder / name;
    std::error_code ec;
    // symlink_status doesn't follow links, so a link under a program's name is turned down before
    // the permissions call, which would act on its target.
    if (!fs::is_regular_file(fs::symlink_status(program, ec)))
      return failure("the download has no " + std::string(name) + " in it");
    // Archives need not carry the run bit; the programs run once installed.
    fs::permissions(program, fs::perms(0755), ec);
  }
  // Comes after the loop because the run bit has to be set by then. An empty answer equals no
  // version, so it is refused too, worded as "no version".
  const auto said = lib::exe_version(folder / "quillvane");
  if (said != version)
    return failure("the download says it's " + said.value_or("no version") + ", not " + std::string(version) +
                   kNothingInstalled);
  return folder;
}

std::expected<void, Failure> replace_programs(const fs::path& from, const fs::path& into,
                                              const std::optional<fs::path>& keep,
                                              std::span<const std::string_view> names) {
  std::error_code ec;
  if (keep) {
    fs::create_directories(*keep, ec);
    if (ec) return io_failure(IoError::from_errno(ec.value(), keep->string()));
  }
  std::vector<std::string> replaced;
  // A failure part of the way puts back what was replaced so far: the programs stay of one version.
  auto put_back = [&](Failure why) -> std::unexpected<Failure> {
    // Restores as far as it can: each copy's result is dropped, and the caller gets the failure
    // that started it. Without `keep` nothing is put back.
    for (const auto& name : replaced)
      if (keep && fs::exists(*keep / name, ec)) (void)install::copy_as(*keep / name, into, name);
    return std::unexpected(std::move(why));
  };
  for (const std::string_view name_view : names) {
    const std::string name(name_view);
    if (!fs::is_regular_file(from / name, ec)) continue;
    // The current copy is put aside before it is overwritten. If that fails, this name is still
    // untouched in `into` and only earlier ones go back.
    if (keep && fs::exists(fs::symlink_status(into / name, ec))) {
      if (auto kept = install::copy_as(into / name, *keep, name); !kept)
        return put_back({"keeping the current " + name + " for a rollback", {kept.error().message}});
    } else if (keep) {
      // Otherwise a copy left by an earlier update could pass for the one just replaced when
      // put_back looks here.
      fs::remove(*keep / name, ec);  // nothing to go back to
    }
    if (auto put = install::copy_as(from / name, into, name); !put)
      return put_back({"installing " + name + " in " + into.string(), {put.error().message}});
    // Entered only after the copy succeeded, so put_back leaves out a name whose installation
    // failed.
    replaced.push_back(name);
  }
  return {};
}

std::expected<void, Failure> download_and_install(const ReleaseSettings& build, const std::string& target,
                                                  const fs::path& working, const fs::path& installed,
                                                  const fs::path& data_dir, const fs::path& bin) {
  // Without a key download_checked refuses at once, so no download is announced.
  if (!build.public_key.empty()) {
    std::fputs(("Downloading quillvane " + target + "\n").c_str(), stderr);
    std::fflush(stderr);
  }
  const ReleaseFiles release = release_files(download_base(build.download_base), target);
  // The returned list is not kept, since unpacking follows directly on the check that
  // download_checked made.
  if (auto list = download_checked(build, release, working); !list) return std::unexpected(list.error());
  constexpr std::string_view kPrograms[] = {"quillvane"};
  const auto folder = unpack_checked(release, working, kPrograms, target);
  if (!folder) return std::unexpected(folder.error());

  std::error_code ec;
  if (fs::exists(installed, ec)) {
    const fs::path previous = previous_copy_path(data_dir);
    fs::create_directories(previous.parent_path(), ec);
    if (ec) return io_failure(IoError::from_errno(ec.value(), previous.parent_path().string()));
    // Must come before install_copy, which may replace this very file. A failure here ends the
    // update with `bin` unchanged, so the old program isn't replaced without a copy to return to.
    if (auto kept = install::copy_as(installed, previous.parent_path(), "quillvane"); !kept)
      return failure("keeping the current quillvane for --rollback", {kept.error().message});
  }
  if (auto put = install::install_copy(*folder / "quillvane", bin); !put)
    return failure("installing quillvane in " + bin.string(), {put.error().message});
  return {};
}

}  // namespace qv::update
