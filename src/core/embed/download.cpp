#include "core/embed/download.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>

#include <unistd.h>

#include "core/embed/model_files.h"
#include "platform/file_lock.h"

namespace qv::embed {

namespace fs = std::filesystem;

const ModelManifest& pinned_manifest() {
  // Fetched by revision, never by a branch name, so the host cannot change what a pin means.
  // The small files come first and the large weights last: a snapshot that holds the three
  // files the embedder uses is then, in the normal course, a snapshot that holds all six.
  static const ModelManifest manifest{
      std::string(kRepoId),
      "5090578d9565bb06545b4552f76e6bc2c93e4a66",
      {
          {"config.json", 1'765, "6e1f06404b7163e0325ed2ea3e6781cde50f4a50b31780a95ad0d30e8404d77b"},
          {"special_tokens_map.json", 662, "2f7b0adf4fb469770bb1490e3e35df87b1dc578246c5e7e6fc76ecf33213a397"},
          {"tokenizer_config.json", 1'156'830, "3ca953eea6c3c9fcda9cf3df22949ff18b216f7c74bd6459230f3f1013953f3a"},
          {std::string(kOnnxFile), 519'322, "ad1dfee81a70f7944b9b9d1cc6e48075b832881cf33fab2f2b248be78f3f0043"},
          {std::string(kTokenizerFile), 20'323'312, "4dda02faaf32bc91031dc8c88457ac272b00c1016cc679757d1c441b248b9c47"},
          {std::string(kOnnxDataFile), 196'725'760, "599962c3143b040de2dd05e5975be3e9091dd067cacc6a8f7186e3203bab9e02"},
      }};
  return manifest;
}

DownloadOptions download_options_from_env() {
  DownloadOptions options;
  if (const char* host = std::getenv("QUILLVANE_MODEL_HOST"); host != nullptr && *host != '\0') options.host = host;
  return options;
}

namespace {

CoreError download_error(std::string what) { return CoreError::embedding("model download: " + what); }

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The address as error lines show it: without user information, query or fragment, where a
// mirror's token or a signed link's signature would travel.
std::string shown_address(const std::string& url) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "";
  for (auto part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    curl_url_set(u.get(), part, nullptr, 0);
  }
  char* text = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return "";
  std::string out = text;
  curl_free(text);
  return out;
}

}  // namespace

Status check_model_host(const std::string& base) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) {
    return fail(download_error("the model host's address does not read"));
  }
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(url.get(), CURLUPART_HOST, &host, 0);
  std::string s = scheme ? scheme : "", h = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (s == "https") return {};
  bool loopback = h == "localhost" || h == "[::1]" || h.starts_with("127.");
  if (s == "http" && loopback) return {};
  return fail(download_error("refusing \"" + shown_address(base) + "\": only https, or http to this machine"));
}

namespace {

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { reset(); }
  void reset() { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }
  void update(const void* data, std::size_t n) { EVP_DigestUpdate(ctx_.get(), data, n); }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &n);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
      out += kDigits[digest[i] >> 4];
      out += kDigits[digest[i] & 15];
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

// Hashes what a partial file holds already, so a resumed transfer is checked as a whole.
bool hash_file(const fs::path& file, Sha256& hash) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) hash.update(buffer, static_cast<std::size_t>(in.gcount()));
  return !in.bad();
}

struct Transfer {
  FILE* out = nullptr;
  const fs::path* partial = nullptr;
  Sha256* hash = nullptr;
  CURL* curl = nullptr;
  std::uint64_t offset = 0;    // bytes asked to skip with Range
  std::uint64_t written = 0;   // bytes in the file now
  std::uint64_t expected = 0;  // the pinned size
  std::int64_t range_start = -1;  // from Content-Range
  bool started = false;
  std::string failure;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  constexpr std::string_view kName = "content-range:";
  if (line.size() > kName.size()) {
    std::string lower(line.substr(0, kName.size()));
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == kName) {
      auto bytes = line.find("bytes ");
      if (bytes != std::string_view::npos) t->range_start = std::strtoll(line.data() + bytes + 6, nullptr, 10);
    }
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t->started) {
    t->started = true;
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status == 206) {
      // Resume only when the host continues exactly where the partial file ends.
      if (t->range_start != static_cast<std::int64_t>(t->offset)) {
        t->failure = "the host resumed at the wrong offset";
        return 0;
      }
    } else if (t->offset > 0) {
      // The host ignored the Range request: start the file afresh.
      if (std::fflush(t->out) != 0 || ::ftruncate(fileno(t->out), 0) != 0) {
        t->failure = "cannot restart the partial file";
        return 0;
      }
      std::fseek(t->out, 0, SEEK_SET);
      t->hash->reset();
      t->written = 0;
    }
  }
  if (t->written + n > t->expected) {
    t->failure = "the host sent more bytes than the pinned size";
    return 0;
  }
  if (std::fwrite(data, 1, n, t->out) != n) {
    t->failure = "cannot write " + t->partial->string();
    return 0;
  }
  t->hash->update(data, n);
  t->written += n;
  return n;
}

// Brings blobs/<sha>.incomplete to the pinned size with one request, resuming what it holds.
// A failure is the reason alone; the caller names the file and the address.
std::expected<void, std::string> fetch(const std::string& url, const fs::path& partial, const PinnedFile& file,
                                       Sha256& hash, const DownloadOptions& options) {
  std::error_code ec;
  std::uint64_t have = fs::exists(partial, ec) ? fs::file_size(partial, ec) : 0;
  if (ec || have > file.size) {
    fs::remove(partial, ec);
    have = 0;
  }
  if (have > 0 && !hash_file(partial, hash)) return std::unexpected("cannot read " + partial.string());
  if (have == file.size) return {};

  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(partial.c_str(), "ab"), std::fclose);
  if (!out) return std::unexpected(IoError::last(partial.string()).message);
  // Unbuffered: what has arrived is in the file at once, for the progress that polls the cache
  // and for a process that is interrupted (its partial file is then resumed, not lost).
  std::setvbuf(out.get(), nullptr, _IONBF, 0);
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected("cannot start a transfer");
  Transfer t{out.get(), &partial, &hash, curl.get(), have, have, file.size};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<std::int64_t>(1, options.stall_timeout.count() / 1000)));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "quillvane");
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  std::string range = std::to_string(have) + "-";
  if (have > 0) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
  CURLcode rc = curl_easy_perform(c);
  if (std::fflush(out.get()) != 0) return std::unexpected("cannot write " + partial.string());
  if (rc != CURLE_OK) {
    if (!t.failure.empty()) {
      // A partial file we cannot trust any more is dropped, so the next try starts clean.
      fs::remove(partial, ec);
      return std::unexpected(t.failure);
    }
    if (rc == CURLE_HTTP_RETURNED_ERROR) {
      long status = 0;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
      return std::unexpected("the host answered HTTP " + std::to_string(status));
    }
    return std::unexpected(curl_easy_strerror(rc));
  }
  if (t.written != file.size) {
    return std::unexpected("got " + std::to_string(t.written) + " of " + std::to_string(file.size) + " bytes");
  }
  return {};
}

// Points snapshots/<revision>/<path> at the blob: a relative link like the hub's own cache, else
// a hard link, else a copy. A copy is written beside the entry and renamed into place, so an
// interrupted copy never stands in the snapshot as if it were the file.
Status link_into_snapshot(const fs::path& blob, const fs::path& entry) {
  std::error_code ec;
  fs::create_directories(entry.parent_path(), ec);
  fs::remove(entry, ec);
  fs::create_symlink(blob.lexically_relative(entry.parent_path()), entry, ec);
  if (!ec) return {};
  fs::create_hard_link(blob, entry, ec);
  if (!ec) return {};
  fs::path copy = entry;
  copy += ".incomplete";
  fs::copy_file(blob, copy, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(copy, entry, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(copy, ignored);
    return fail(download_error("cannot link " + entry.string() + ": " + ec.message()));
  }
  return {};
}

// One downloader per model folder at a time, across processes: the engine's loader and
// `quillvane model download` would otherwise append to the same partial file.
constexpr auto kLockWait = std::chrono::hours(1);

}  // namespace

Status download_model(const fs::path& model_folder, const ModelManifest& manifest, const DownloadOptions& options) {
  init_curl_once();
  QV_TRY_VOID(check_model_host(options.host));
  if (manifest.revision.empty()) return fail(download_error("the model files are not pinned in this build"));
  const fs::path repo = model_folder / kRepoFolder;
  const fs::path blobs = repo / "blobs";
  const fs::path snapshot = repo / "snapshots" / manifest.revision;
  std::error_code ec;
  fs::create_directories(blobs, ec);
  if (ec) return fail(download_error("cannot create " + blobs.string() + ": " + ec.message()));
  const fs::path lock_path = model_folder / ".locks" / (std::string(kRepoFolder) + ".lock");
  auto lock = lib::lock_file(lock_path, kLockWait);
  if (!lock) return fail(download_error("cannot lock " + lock_path.string() + ": " + lock.error().message()));
  if (!*lock) return fail(download_error("another download of the model has held " + lock_path.string() + " for an hour"));

  std::string base = options.host;
  while (base.ends_with('/')) base.pop_back();
  for (const auto& file : manifest.files) {
    if (file.sha256.size() != 64) return fail(download_error(file.path + " is not pinned in this build"));
    const fs::path entry = snapshot / file.path;
    if (fs::is_regular_file(entry, ec)) continue;
    const fs::path blob = blobs / file.sha256;
    if (!fs::is_regular_file(blob, ec)) {
      fs::path partial = blob;
      partial += ".incomplete";
      const std::string url = base + "/" + manifest.repo + "/resolve/" + manifest.revision + "/" + file.path;
      auto failed = [&](const std::string& reason) {
        return fail(download_error(file.path + " from " + shown_address(url) + ": " + reason));
      };
      Sha256 hash;
      if (auto fetched = fetch(url, partial, file, hash, options); !fetched) return failed(fetched.error());
      if (hash.hex() != file.sha256) {
        // The bytes stay where they are: fetching the same pinned file again would most likely
        // bring the same bytes, and a wrong pin must not turn into a download loop. Nothing
        // unchecked is linked, so the model stays absent until the file is deleted.
        return failed("checksum mismatch (kept as " + partial.string() + "; delete it to fetch the file again)");
      }
      fs::rename(partial, blob, ec);
      if (ec) return fail(download_error("cannot move " + partial.string() + ": " + ec.message()));
    }
    QV_TRY_VOID(link_into_snapshot(blob, entry));
  }
  return {};
}

}  // namespace qv::embed
