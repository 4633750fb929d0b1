// The speech model download.
#include "dictation/model.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/error.h"
#include "base/hash.h"
#include "core/embed/download.h"
#include "platform/unique_fd.h"

namespace qv::dictation {
namespace fs = std::filesystem;

namespace {

// The file's place in whisper.cpp's model repository on the model host.
constexpr std::string_view kRepositoryPath = "/ggerganov/whisper.cpp/resolve/main/";
constexpr auto kReportEvery = std::chrono::milliseconds(100);
// A long because curl_easy_setopt is variadic and reads this option as one; no conversion would
// happen.
constexpr long kReadBuffer = 64 * 1024;

Failure file_error(const std::string& what, int error) {
  return Failure{what + ": " + IoError::from_errno(error).message, {}};
}

// What on_body needs between calls, handed to it through CURLOPT_WRITEDATA. It can live on
// download_model's stack because curl_easy_perform returns only when the transfer is over. `out`
// is borrowed; the UniqueFd there closes it.
struct Transfer {
  int out = -1;
  CURL* curl = nullptr;
  const Progress* progress = nullptr;
  std::uint64_t received = 0;
  std::uint64_t expected = 0;
  bool started = false;  // the body has begun
  std::chrono::steady_clock::time_point last_report{};
  // Set when the disk, not the network, ended the transfer.
  std::optional<int> write_error;
};

// write() may take less than it is given: if 10,000 of 16,384 bytes go out, the loop comes round
// for the other 6,384. An interrupted call is simply repeated.
bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

// libcurl calls this for each piece of the body and treats a return other than the piece's size as
// a failure, so the 0 below ends the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t->started) {
    t->started = true;
    // The clock starts with the body, so the first report comes more than 100 ms after the first
    // bytes.
    t->last_report = std::chrono::steady_clock::now();
  }
  if (!write_all(t->out, data, n)) {
    t->write_error = errno;
    return 0;
  }
  // Counted only after the write succeeded, so this is what the partial file holds.
  t->received += n;
  const auto now = std::chrono::steady_clock::now();
  if (*t->progress && now - t->last_report > kReportEvery) {
    t->last_report = now;
    (*t->progress)(t->received, t->expected);
  }
  return n;
}

// Whether `path` already holds `file`: a regular file of its size and digest.
bool holds(const fs::path& path, const ModelFile& file) {
  std::error_code ec;
  // The size is compared first, so a file of another length is turned down without reading it
  // through for the digest. The closing `ec` catches a size that could not be read.
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != file.bytes || ec) return false;
  auto digest = core::sha256_file_hex(path);
  return digest && *digest == file.sha256;
}

// Creates `folder` and its missing parents, each private to the user.
std::expected<void, Failure> make_private_folders(const fs::path& folder) {
  std::error_code ec;
  // A folder that exists keeps its mode. The recursion ends at the first existing parent, at the
  // root (its own parent) or at a relative path's first part: with only /a there, /a/b/c makes b,
  // then c.
  if (fs::is_directory(folder, ec)) return {};
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto made = make_private_folders(folder.parent_path()); !made) return made;
  }
  // Another process may make the folder between the check and this call, so EEXIST is no error.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(file_error("creating " + folder.string(), errno));
  }
  return {};
}

}  // namespace

ModelFile speech_model(const std::string& host) {
  ModelFile file{std::string(kModelFile), kModelBytes,
                 "bfdff4894dcb76bbf647d56263ea2a96645423f1669176f4844a1bf8e478ad30"};
  const bool test_host = host.starts_with("http://127.") || host.starts_with("http://localhost") ||
                         host.starts_with("http://[::1]");
  const char* pin = std::getenv("QUILLVANE_SPEECH_MODEL_PIN");
  if (!test_host || pin == nullptr) return file;
  const std::string_view text = pin;
  const auto colon = text.find(':');
  std::uint64_t bytes = 0;
  const auto digits = text.substr(0, colon);
  // "1024:ab" gives 1,024 bytes and the digest "ab". A text without a colon, or with other
  // characters among the digits as in "12x:ab", leaves the pinned values in force.
  if (colon == std::string_view::npos ||
      std::from_chars(digits.data(), digits.data() + digits.size(), bytes).ptr != digits.data() + digits.size()) {
    return file;
  }
  file.bytes = bytes;
  file.sha256 = std::string(text.substr(colon + 1));
  return file;
}

ModelFile speech_model() { return speech_model(embed::download_options_from_env().host); }

ModelPath model_path(const fs::path& models_folder) {
  ModelPath model;
  const char* chosen = std::getenv("QUILLVANE_WHISPER_MODEL");
  model.path = chosen ? fs::path(chosen) : models_folder / kModelFile;
  std::error_code ec;
  model.present = fs::is_regular_file(model.path, ec);
  // Only the size is compared, which is cheap enough for each status() and start(); the digest is
  // download_model's business. speech_model() is asked rather than kModelBytes so that a test
  // host's pin counts here too.
  if (model.present && !chosen) model.present = fs::file_size(model.path, ec) == speech_model().bytes && !ec;
  return model;
}

std::expected<void, Failure> download_model(const fs::path& models_folder, const fs::path& path,
                                            const Progress& progress, const std::string& host,
                                            const ModelFile& file) {
  if (holds(path, file)) return {};
  if (!path.has_parent_path() || path.parent_path() == path) return failure("model path has no folder");
  if (auto made = make_private_folders(path.parent_path()); !made) return made;
  // Collects errors of steps that may fail without failing the download, such as the permissions
  // and removals; only the rename's is looked at.
  std::error_code ec;
  // A models folder left readable to others by an older release is closed again.
  if (path.parent_path() == models_folder) fs::permissions(models_folder, fs::perms::owner_all, ec);
  if (auto allowed = embed::check_model_host(host); !allowed) {
    return failure("couldn't reach the model server", {allowed.error().detail()});
  }
  // Only the last extension is replaced: "ggml-small.en-q5_1.bin" gives "ggml-small.en-q5_1.part"
  // in the same folder.
  fs::path partial = path;
  partial.replace_extension("part");
  // Never through a link planted where the partial file goes; the lock on the partial file keeps
  // a second download of the same target (in this program or another) from writing into it.
  platform::UniqueFd out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return std::unexpected(file_error("creating " + partial.string(), errno));
  // The lock belongs to the open descriptor and lasts until `out` is closed, after the rename.
  // LOCK_NB refuses a second download at once instead of making it wait.
  if (::flock(out.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return failure("the speech model is already being downloaded");
    return std::unexpected(file_error("locking " + partial.string(), errno));
  }
  // Emptied only once the lock is held. With O_TRUNC in the open above, a second download would
  // wipe the first one's bytes before being refused.
  if (::ftruncate(out.get(), 0) != 0) return std::unexpected(file_error("creating " + partial.string(), errno));

  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return failure("couldn't reach the model server", {"cannot start a transfer"});
  // kRepositoryPath begins with a slash, so those at the end of the host are dropped.
  std::string base = host;
  while (base.ends_with('/')) base.pop_back();
  const std::string url = base + std::string(kRepositoryPath) + std::string(file.name);
  Transfer t{out.get(), curl.get(), &progress};
  t.expected = file.bytes;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // The first request may use plain http, but a redirect to it fails the transfer.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // A status of 400 or above fails the transfer without passing the error page to on_body, so that
  // page never lands in the partial file.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its timeouts, which is needed in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReadBuffer);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A transfer that stalls for a minute is given up rather than waited on for ever.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "quillvane");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  const CURLcode rc = curl_easy_perform(c);
  // Looked at before `rc`: a failed write also makes libcurl report an error, and the message
  // would blame the connection for a full disk.
  if (t.write_error) return std::unexpected(file_error("writing " + partial.string(), *t.write_error));
  if (rc != CURLE_OK) {
    if (!t.started) {
      fs::remove(partial, ec);  // nothing arrived: no partial file is left behind
      return failure("couldn't reach the model server", {curl_easy_strerror(rc)});
    }
    return failure("the download was interrupted", {curl_easy_strerror(rc)});
  }
  // The data must be on disk before the rename gives it the model's name; otherwise a crash could
  // leave that name on an incomplete file.
  if (::fsync(out.get()) != 0) return std::unexpected(file_error("writing " + partial.string(), errno));
  // The pinned size and digest, not the length the server declares, say whether this is the model.
  if (t.received != file.bytes) {
    fs::remove(partial, ec);
    return failure("the download stopped early (" + std::to_string(t.received) + " of " +
                   std::to_string(file.bytes) + " bytes)");
  }
  // Reads the file back, so the digest covers what was stored and not just what was received.
  if (!holds(partial, file)) {
    fs::remove(partial, ec);
    return failure("the downloaded speech model is damaged (its SHA-256 doesn't match)");
  }
  // Both names are in one folder, so the rename replaces the target in a single step: a reader
  // finds the old file or the whole new one.
  fs::rename(partial, path, ec);
  if (ec) return std::unexpected(file_error("moving " + partial.string() + " to " + path.string(), ec.value()));
  out.reset();
  fs::remove(models_folder / kOldModelFile, ec);  // the older, smaller model is not needed any more
  // The reports in on_body are spaced out and may miss the last bytes; this one always ends on the
  // full size.
  if (progress) progress(file.bytes, file.bytes);
  return {};
}

}  // namespace qv::dictation
