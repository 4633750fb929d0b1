// The HTTP client of the release check and the update command. Every call is bounded by one
// time limit from connecting to the last byte, follows at most 10 redirects itself so that each
// address is checked before it is asked, sends "quillvane/<version>" as its User-Agent, and
// treats a status of 400 or more as a failed call. Addresses must be https, or plain http to
// this machine (a release server for tests or a local mirror); when the download base is https,
// every address of the call must be, redirects included.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "mcp/http_client.h"

namespace qv::update {

// Whether `url` may be asked at all: https, or plain http to this machine.
bool address_allowed(const std::string& url);

// Bytes of a download received so far, and the size its final response announced
// (Content-Length).
using OnProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

class HttpAgent {
 public:
  HttpAgent(std::string base, std::chrono::milliseconds limit) : base_(std::move(base)), limit_(limit) {}

  // Runs once the final response has a successful status, with that status, before its body is
  // read.
  using OnSuccess = std::function<void(long status)>;

  // GETs `url` and gives its body, which must be UTF-8 text of at most `max_bytes`.
  // Errors are the reason for a person ("HTTP status 404", "refusing http://x/: ...", curl's
  // text, "the body is larger than N bytes", "the body isn't UTF-8 text").
  std::expected<std::string, std::string> get_text(const std::string& url, std::size_t max_bytes,
                                                   const http::Headers& headers = {},
                                                   const OnSuccess& on_success = {}) const;

  // GETs `url` into `file` as it arrives (the file must be open for writing; it is not closed
  // here), at most `max_bytes`, calling `progress` after each piece is written. Errors as for
  // get_text, and "couldn't write the download: <why>".
  std::expected<void, std::string> get_file(const std::string& url, std::FILE* file, std::uint64_t max_bytes,
                                            const OnProgress& progress = {}) const;

 private:
  using Sink = std::function<std::expected<void, std::string>(const http::Response& head, std::string_view piece)>;
  std::expected<void, std::string> get(const std::string& url, const http::Headers& headers,
                                       const OnSuccess& on_success, const Sink& sink) const;

  std::string base_;
  std::chrono::milliseconds limit_;
};

}  // namespace qv::update
