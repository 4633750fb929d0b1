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

namespace qv::embed {

namespace fs = std::filesystem;

const ModelManifest& pinned_manifest() {
  // The revision, sizes and digests of the production files have to be read from the model
  // host by someone who can reach it; until they are filled in, a download is refused rather
  // than trusting unverified bytes (see download_model). The sizes add up to kModelBytes.
  static const ModelManifest manifest{
      std::string(kRepoId),
      "",
      {{std::string(kOnnxFile), 0, ""}, {std::string(kOnnxDataFile), 0, ""}, {std::string(kTokenizerFile), 0, ""}}};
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

// Plain http is allowed only to this machine, so that tests can serve the files.
Status check_host(const std::string& base) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) {
    return fail(download_error("bad host address \"" + base + "\""));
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
  return fail(download_error("refusing \"" + base + "\": only https, or http to this machine"));
}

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
Status fetch(const std::string& url, const fs::path& partial, const PinnedFile& file, Sha256& hash,
             const DownloadOptions& options) {
  std::error_code ec;
  std::uint64_t have = fs::exists(partial, ec) ? fs::file_size(partial, ec) : 0;
  if (ec || have > file.size) {
    fs::remove(partial, ec);
    have = 0;
  }
  if (have > 0 && !hash_file(partial, hash)) return fail(download_error("cannot read " + partial.string()));
  if (have == file.size) return {};

  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(partial.c_str(), "ab"), std::fclose);
  if (!out) return fail(CoreError::embedding(IoError::last("model download: " + partial.string()).message));
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail(download_error("cannot start a transfer"));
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
  if (std::fflush(out.get()) != 0) return fail(download_error("cannot write " + partial.string()));
  if (rc != CURLE_OK) {
    if (!t.failure.empty()) {
      // A partial file we cannot trust any more is dropped, so the next try starts clean.
      fs::remove(partial, ec);
      return fail(download_error(file.path + ": " + t.failure));
    }
    return fail(download_error(file.path + ": " + curl_easy_strerror(rc)));
  }
  if (t.written != file.size) {
    return fail(download_error(file.path + ": got " + std::to_string(t.written) + " of " +
                               std::to_string(file.size) + " bytes"));
  }
  return {};
}

// Points snapshots/<revision>/<path> at the blob, relative like the hub's own cache.
Status link_into_snapshot(const fs::path& blob, const fs::path& entry) {
  std::error_code ec;
  fs::create_directories(entry.parent_path(), ec);
  fs::remove(entry, ec);
  fs::create_symlink(blob.lexically_relative(entry.parent_path()), entry, ec);
  if (ec) fs::copy_file(blob, entry, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(download_error("cannot link " + entry.string() + ": " + ec.message()));
  return {};
}

}  // namespace

Status download_model(const fs::path& model_folder, const ModelManifest& manifest, const DownloadOptions& options) {
  init_curl_once();
  QV_TRY_VOID(check_host(options.host));
  if (manifest.revision.empty()) return fail(download_error("the model files are not pinned in this build"));
  const fs::path repo = model_folder / kRepoFolder;
  const fs::path blobs = repo / "blobs";
  const fs::path snapshot = repo / "snapshots" / manifest.revision;
  std::error_code ec;
  fs::create_directories(blobs, ec);
  if (ec) return fail(download_error("cannot create " + blobs.string() + ": " + ec.message()));

  for (const auto& file : manifest.files) {
    if (file.sha256.size() != 64) return fail(download_error(file.path + " is not pinned in this build"));
    const fs::path entry = snapshot / file.path;
    if (fs::is_regular_file(entry, ec)) continue;
    const fs::path blob = blobs / file.sha256;
    if (!fs::is_regular_file(blob, ec)) {
      fs::path partial = blob;
      partial += ".incomplete";
      std::string base = options.host;
      while (base.ends_with('/')) base.pop_back();
      Sha256 hash;
      QV_TRY_VOID(fetch(base + "/" + manifest.repo + "/resolve/" + manifest.revision + "/" + file.path, partial,
                        file, hash, options));
      if (hash.hex() != file.sha256) {
        fs::remove(partial, ec);
        return fail(download_error(file.path + ": checksum mismatch"));
      }
      fs::rename(partial, blob, ec);
      if (ec) return fail(download_error("cannot move " + partial.string() + ": " + ec.message()));
    }
    QV_TRY_VOID(link_into_snapshot(blob, entry));
  }
  return {};
}

}  // namespace qv::embed
