/*
 * Downloads over HTTP with a redirect loop of its own: get checks an address, makes one exchange,
 * then follows the redirect, returns an error or finishes. get_text and get_file add a sink, which
 * takes the body pieces of a successful answer and ends the transfer by returning an error. The
 * deadline is fixed once before the loop, so a hop gets only the time that earlier ones left.
 */
#include "agents/update/http_agent.h"

#include <curl/curl.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "agents/state/version.h"
#include "base/utf8.h"

namespace qv::update {
namespace {

constexpr int kMaxRedirects = 10;

struct Address {
  std::string scheme, host;
};

std::optional<Address> parse_address(const std::string& url) {
  // The pointer owns curl's handle, so each early return below frees it too.
  std::unique_ptr<CURLU, void (*)(CURLU*)> handle(curl_url(), curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Address out;
  for (auto [part, field] : {std::pair{CURLUPART_SCHEME, &out.scheme}, std::pair{CURLUPART_HOST, &out.host}}) {
    char* text = nullptr;
    if (curl_url_get(handle.get(), part, &text, 0) != CURLUE_OK) return std::nullopt;
    *field = text;
    // curl allocates the part's text and leaves it to the caller to free, which must wait until
    // the string has its copy.
    curl_free(text);
  }
  return out;
}

bool loopback_host(const std::string& host) {
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

// Plain http only to this machine; with an https base, https only.
std::expected<void, std::string> allowed(const std::string& base, const std::string& url) {
  const auto address = parse_address(url);
  const bool https = address && address->scheme == "https";
  if (base.starts_with("https://") && !https)
    return std::unexpected("refusing " + url + ": the download base is https, so every address must be");
  if (!address_allowed(url))
    return std::unexpected("refusing " + url + ": only https addresses, or plain http to this machine");
  return {};
}

// Content-Length when it is a plain unsigned number.
std::optional<std::uint64_t> announced_length(const http::Response& head) {
  const auto text = head.header("content-length");
  // The digit test comes first and turns away signs, spaces and lists such as "5, 5", so only an
  // unsigned decimal reaches the conversion.
  if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, err] = std::from_chars(text->data(), text->data() + text->size(), value);
  // A number too large for 64 bits gives an error here, and the length then counts as unknown
  // rather than as a wrapped value.
  if (err != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

}  // namespace

bool address_allowed(const std::string& url) {
  const auto address = parse_address(url);
  return address && (address->scheme == "https" || (address->scheme == "http" && loopback_host(address->host)));
}

std::expected<void, std::string> HttpAgent::get(const std::string& url, const http::Headers& headers,
                                                const OnSuccess& on_success, const Sink& sink) const {
  // The steady clock isn't moved by changes to the system time, so the limit holds even when the
  // clock is set during a download.
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  std::string address = url;
  for (int hop = 0;; ++hop) {
    if (auto ok = allowed(base_, address); !ok) return ok;
    // With a limit of 30 s and 12 s spent on the first hop, the second gets 18 s. Less than one
    // millisecond rounds down to 0 and stops here, so no request is made with a zero or negative
    // limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected("Timeout was reached");
    http::Request request;
    request.url = address;
    request.headers = headers;
    request.headers.emplace_back("User-Agent", "quillvane/" + std::string(lib::kVersion));
    request.connect_timeout = std::min(request.connect_timeout, left);
    request.timeout = left;
    bool final_seen = false;
    std::optional<std::string> sink_error;
    auto answer = http::exchange(request, [&](const http::Response& head, std::string_view piece) {
      // Bodies of redirects and error statuses are not the download.
      if (head.status >= 300) return true;
      if (!final_seen) {
        final_seen = true;
        if (on_success) on_success(head.status);
      }
      if (auto written = sink(head, piece); !written) {
        sink_error = written.error();
        return false;
      }
      return true;
    });
    // Checked before `answer`, so that the sink's own reason is reported when it was the sink that
    // stopped the exchange.
    if (sink_error) return std::unexpected(*sink_error);
    if (!answer) return std::unexpected(answer.error().text);
    const long status = answer->status;
    if (status >= 300 && status < 400 && !answer->redirect_url.empty()) {
      // `hop` starts at 0, so the tenth redirect is followed when it is 9, and the answer to that
      // eleventh request may not redirect again.
      if (hop == kMaxRedirects) return std::unexpected("more than " + std::to_string(kMaxRedirects) + " redirects");
      address = answer->redirect_url;
      continue;
    }
    // A 3xx status without a new address, such as 304, ends here as an error as well.
    if (status >= 300) return std::unexpected("HTTP status " + std::to_string(status));
    if (!final_seen && on_success) on_success(status);  // an empty body
    return {};
  }
}

std::expected<std::string, std::string> HttpAgent::get_text(const std::string& url, std::size_t max_bytes,
                                                            const http::Headers& headers,
                                                            const OnSuccess& on_success) const {
  std::string body;
  auto got = get(url, headers, on_success, [&](const http::Response&, std::string_view piece) -> std::expected<void, std::string> {
    // The body never exceeds `max_bytes`, so the subtraction can't wrap, while a sum of both sizes
    // could. With a limit of 10 and 8 bytes held, a piece of 3 is refused before any of it is
    // appended.
    if (piece.size() > max_bytes - body.size())
      return std::unexpected("the body is larger than " + std::to_string(max_bytes) + " bytes");
    body.append(piece);
    return {};
  });
  if (!got) return std::unexpected(got.error());
  // Checked on the whole body because a character of several bytes may be split between two
  // pieces.
  if (!utf8::valid(body)) return std::unexpected("the body isn't UTF-8 text");
  return body;
}

std::expected<void, std::string> HttpAgent::get_file(const std::string& url, std::FILE* file,
                                                     std::uint64_t max_bytes, const OnProgress& progress) const {
  std::uint64_t written = 0;
  return get(url, {}, {}, [&](const http::Response& head, std::string_view piece) -> std::expected<void, std::string> {
    if (piece.size() > max_bytes - written)
      return std::unexpected("the download is larger than " + std::to_string(max_bytes) + " bytes");
    // fwrite may only fill the stream's buffer, so a full disk can first show when the caller
    // flushes or closes the file. After an error the pieces already written stay in the file.
    if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size())
      return std::unexpected("couldn't write the download: " + std::string(std::strerror(errno)));
    written += piece.size();
    if (progress) progress(written, announced_length(head));
    return {};
  });
}

}  // namespace qv::update
