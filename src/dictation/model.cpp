// The speech model download.
#include "dictation/model.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/error.h"
#include "core/embed/download.h"

namespace qv::dictation {
namespace fs = std::filesystem;

namespace {

// The file's place in whisper.cpp's model repository on the model host.
constexpr std::string_view kRepositoryPath = "/ggerganov/whisper.cpp/resolve/main/";
constexpr auto kReportEvery = std::chrono::milliseconds(100);

Failure file_error(const std::string& what, int error) {
  return Failure{what + ": " + IoError::from_errno(error).message, {}};
}

struct Transfer {
  std::FILE* out = nullptr;
  CURL* curl = nullptr;
  const Progress* progress = nullptr;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> expected;  // known once the body starts
  std::chrono::steady_clock::time_point last_report{};
  std::optional<int> write_error;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t->expected) {
    curl_off_t length = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t->expected = length >= 0 ? static_cast<std::uint64_t>(length) : kModelBytes;
    t->last_report = std::chrono::steady_clock::now();
  }
  if (std::fwrite(data, 1, n, t->out) != n) {
    t->write_error = errno;
    return 0;
  }
  t->received += n;
  const auto now = std::chrono::steady_clock::now();
  if (*t->progress && now - t->last_report > kReportEvery) {
    t->last_report = now;
    (*t->progress)(t->received, *t->expected);
  }
  return n;
}

}  // namespace

ModelPath model_path(const fs::path& models_folder) {
  ModelPath model;
  const char* chosen = std::getenv("QUILLVANE_WHISPER_MODEL");
  model.path = chosen ? fs::path(chosen) : models_folder / kModelFile;
  std::error_code ec;
  model.present = fs::is_regular_file(model.path, ec);
  return model;
}

std::expected<void, Failure> download_model(const fs::path& models_folder, const fs::path& path,
                                            const Progress& progress, const std::string& host) {
  if (!path.has_parent_path()) return failure("model path has no folder");
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(file_error("creating " + path.parent_path().string(), ec.value()));
  if (auto allowed = embed::check_model_host(host); !allowed) {
    return failure("couldn't reach the model server", {allowed.error().detail()});
  }
  fs::path partial = path;
  partial.replace_extension("part");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(partial.c_str(), "wb"), std::fclose);
  if (!out) return std::unexpected(file_error("creating " + partial.string(), errno));

  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return failure("couldn't reach the model server", {"cannot start a transfer"});
  std::string base = host;
  while (base.ends_with('/')) base.pop_back();
  const std::string url = base + std::string(kRepositoryPath) + std::string(kModelFile);
  Transfer t{out.get(), curl.get(), &progress};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A transfer that stalls for a minute is given up rather than waited on for ever.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "quillvane");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  const CURLcode rc = curl_easy_perform(c);
  if (t.write_error) return std::unexpected(file_error("writing " + partial.string(), *t.write_error));
  if (rc != CURLE_OK) {
    if (!t.expected) return failure("couldn't reach the model server", {curl_easy_strerror(rc)});
    return failure("the download was interrupted", {curl_easy_strerror(rc)});
  }
  if (!t.expected) t.expected = kModelBytes;  // an empty body
  if (std::fflush(out.get()) != 0 || ::fsync(fileno(out.get())) != 0) {
    return std::unexpected(file_error("writing " + partial.string(), errno));
  }
  std::FILE* file = out.release();
  if (std::fclose(file) != 0) return std::unexpected(file_error("writing " + partial.string(), errno));
  if (t.received != *t.expected) {
    fs::remove(partial, ec);
    return failure("the download stopped early (" + std::to_string(t.received) + " of " +
                   std::to_string(*t.expected) + " bytes)");
  }
  fs::rename(partial, path, ec);
  if (ec) return std::unexpected(file_error("moving " + partial.string() + " to " + path.string(), ec.value()));
  fs::remove(models_folder / "ggml-base-q5_1.bin", ec);  // the older, smaller model is not needed any more
  if (progress) progress(*t.expected, *t.expected);
  return {};
}

}  // namespace qv::dictation
