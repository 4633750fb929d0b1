#include "agents/update/update.h"

#include <cstdio>
#include <memory>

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
  for (std::size_t i = 0; i < line.size();) {
    const auto d = unicode::decode_at(line, i);
    if (unicode::is_white_space(d.ch)) return i;
    i += d.len;
  }
  return std::string_view::npos;
}

}  // namespace

ReleaseFiles release_files(std::string_view base, std::string_view version) {
  ReleaseFiles r;
  r.folder = std::string(base) + "/v" + std::string(version);
  r.stem = "quillvane-cli-v" + std::string(version) + "-" + std::string(kTarget);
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
    checksums = end == std::string_view::npos ? std::string_view() : checksums.substr(end + 1);
    const auto space = first_space(line);
    if (space == std::string_view::npos) continue;
    const auto d = unicode::decode_at(line, space);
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

std::expected<void, Failure> download_and_install(const ReleaseSettings& build, const std::string& target,
                                                  const fs::path& working, const fs::path& installed,
                                                  const fs::path& data_dir, const fs::path& bin) {
  // Without the key nothing downloaded could be trusted, so nothing is downloaded.
  if (build.public_key.empty())
    return failure("this quillvane was built without a release key, so it can't check a download" +
                   std::string(kNothingInstalled));
  std::fputs(("Downloading quillvane " + target + "\n").c_str(), stderr);
  std::fflush(stderr);
  const std::string base = download_base(build.download_base);
  const ReleaseFiles release = release_files(base, target);
  const HttpAgent agent(base, kDownloadLimit);

  const fs::path archive = working / release.archive_name;
  {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(archive.c_str(), "wbe"), std::fclose);
    if (!file) return io_failure(IoError::last(archive.string()));
    auto got = agent.get_file(release.archive, file.get(), kMaxArchive);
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
  if (auto signed_ = verify_signature(build.public_key, *checksums, *signature); !signed_)
    return failure("the release's checksums.txt isn't signed with quillvane's release key" +
                       std::string(kNothingInstalled),
                   {signed_.error()});

  const auto expected = expected_hash(*checksums, release.archive_name);
  auto actual = core::sha256_file_hex(archive);
  if (!actual) return io_failure(actual.error());
  if (!expected || *expected != *actual)
    return failure("the download doesn't match the release's checksums.txt" + std::string(kNothingInstalled));

  if (auto unpacked = unpack_tar_gz(archive, working); !unpacked)
    return failure("couldn't unpack the download: " + unpacked.error());
  const fs::path program = working / release.stem / "quillvane";
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(program, ec))) return failure("the download has no quillvane in it");
  // Archives need not carry the run bit; the program is asked for its version next.
  fs::permissions(program, fs::perms(0755), ec);
  const auto said = lib::exe_version(program);
  if (said != target)
    return failure("the download says it's " + said.value_or("no version") + ", not " + target + kNothingInstalled);

  if (fs::exists(installed, ec)) {
    const fs::path previous = previous_copy_path(data_dir);
    fs::create_directories(previous.parent_path(), ec);
    if (ec) return io_failure(IoError::from_errno(ec.value(), previous.parent_path().string()));
    if (auto kept = install::copy_as(installed, previous.parent_path(), "quillvane"); !kept)
      return failure("keeping the current quillvane for --rollback", {kept.error().message});
  }
  if (auto put = install::install_copy(program, bin); !put)
    return failure("installing quillvane in " + bin.string(), {put.error().message});
  return {};
}

}  // namespace qv::update
