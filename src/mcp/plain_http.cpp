#include "mcp/plain_http.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "platform/unique_fd.h"

namespace qv::http::plain {
namespace {

using Clock = std::chrono::steady_clock;
using platform::UniqueFd;
using namespace std::chrono_literals;

// ---- Where a URL points. ----

struct Address {
  sockaddr_storage storage{};
  socklen_t size = 0;
};

Address loopback(int family, std::uint16_t port) {
  Address a;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.size = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    in6->sin6_addr = in6addr_loopback;
    a.size = sizeof(sockaddr_in6);
  }
  return a;
}

struct Target {
  std::string authority;  // as the URL writes it: the Host header, and whose connections are kept
  std::string path;       // path and query; "/" when the URL has none
  std::vector<Address> addresses;
};

std::optional<Target> target_of(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (url.size() < scheme.size() || !ascii::iequals(url.substr(0, scheme.size()), scheme)) return std::nullopt;
  url.remove_prefix(scheme.size());
  const auto authority_end = url.find_first_of("/?#");
  const std::string_view authority = url.substr(0, authority_end);
  std::string_view rest = authority_end == std::string_view::npos ? std::string_view() : url.substr(authority_end);
  rest = rest.substr(0, rest.find('#'));  // the fragment is the client's own

  const auto host_end = authority.starts_with('[') ? authority.find(']') + 1 : authority.rfind(':');
  if (host_end == 0) return std::nullopt;  // "[" without "]"
  const std::string_view host = authority.substr(0, host_end);
  const std::string_view after = host_end >= authority.size() ? std::string_view() : authority.substr(host_end);
  unsigned port = 80;
  if (!after.empty()) {
    const std::string_view digits = after.substr(1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (after.front() != ':' || digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        port == 0 || port > 65535)
      return std::nullopt;
  }
  Target t;
  const auto p = static_cast<std::uint16_t>(port);
  const bool v4 = host == "127.0.0.1" || ascii::iequals(host, "localhost");
  const bool v6 = host == "[::1]" || ascii::iequals(host, "localhost");
  if (!v4 && !v6) return std::nullopt;
  if (v4) t.addresses.push_back(loopback(AF_INET, p));
  if (v6) t.addresses.push_back(loopback(AF_INET6, p));
  // Bytes a request line cannot carry as they are: curl's way with them is left to curl.
  if (std::any_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
    return std::nullopt;
  t.authority = authority;
  t.path = rest.empty() || rest.front() == '?' ? "/" + std::string(rest) : std::string(rest);
  return t;
}

// ---- Kept connections. ----

// Connections whose last exchange ended cleanly, by authority, for the next request there.
class Pool {
 public:
  static Pool& get() {
    static auto* pool = new Pool;  // never destroyed: exchanges may end during exit
    return *pool;
  }

  // A kept connection to `authority` that is still open, or none.
  UniqueFd take(const std::string& authority) {
    std::lock_guard lock(mutex_);
    for (auto it = idle_.rbegin(); it != idle_.rend();) {
      if (it->first != authority) {
        ++it;
        continue;
      }
      UniqueFd fd = std::move(it->second);
      it = std::make_reverse_iterator(idle_.erase(std::next(it).base()));
      if (open(fd.get())) return fd;
    }
    return {};
  }

  void give_back(const std::string& authority, UniqueFd fd) {
    std::lock_guard lock(mutex_);
    if (idle_.size() >= kKept) idle_.erase(idle_.begin());
    idle_.emplace_back(authority, std::move(fd));
  }

 private:
  static constexpr std::size_t kKept = 8;

  // An idle connection has nothing to read: anything readable is the server's close (it closes
  // connections that stay quiet) or bytes no request of ours asked for.
  static bool open(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
  }

  std::mutex mutex_;
  std::vector<std::pair<std::string, UniqueFd>> idle_;
};

// ---- Reading a response. ----

// Reads one response from its bytes as they arrive: heads of 1xx answers are passed over, then
// the body is read in the framing its head gives (a length, chunks, or up to the close).
class ResponseReader {
 public:
  enum class Feed { more, done, stopped };

  ResponseReader(bool head_only, const BodySink* on_data, Response& response)
      : head_only_(head_only), on_data_(on_data), response_(response) {}

  // Reads what `in` holds, keeping the bytes of a line not yet whole. Err: what was wrong.
  std::expected<Feed, std::string> feed(std::string& in) {
    seen_any_ = seen_any_ || !in.empty();
    std::size_t at = 0;
    auto result = read(in, at);
    in.erase(0, at);
    return result;
  }

  // The server closed the connection: whether that ends the response or cuts it short.
  std::expected<void, std::string> closed() const {
    if (state_ == State::until_close || state_ == State::done) return {};
    if (state_ == State::head && !seen_any_) return std::unexpected("Server returned nothing (no headers, no data)");
    if (state_ == State::head) return std::unexpected(kWeird);
    return std::unexpected("Transferred a partial file");
  }

  // Whether the connection may carry another request once this response is read whole.
  bool reusable() const { return keep_; }

 private:
  enum class State { head, length, chunk_size, chunk_data, chunk_end, trailers, until_close, done };
  static constexpr std::size_t kHeadLimit = 64 * 1024;
  static constexpr std::size_t kLineLimit = 4096;
  static constexpr const char* kWeird = "Weird server reply";

  // The next line of `in` from `at`, without its CR LF (or LF); none while it is not whole.
  static std::optional<std::string_view> line(std::string_view in, std::size_t& at) {
    const auto nl = in.find('\n', at);
    if (nl == std::string_view::npos) return std::nullopt;
    std::string_view text = in.substr(at, nl - at);
    if (text.ends_with('\r')) text.remove_suffix(1);
    at = nl + 1;
    return text;
  }

  // More bytes are needed for a line that holds `pending` so far, at most `limit` long.
  static std::expected<Feed, std::string> awaiting(std::size_t pending, std::size_t limit) {
    if (pending > limit) return std::unexpected(kWeird);
    return Feed::more;
  }

  // Reads what is here of the `left_` bytes of a body or chunk, then goes on to `then`; a feed's
  // end when it stops there (the caller's sink said so, or more bytes are to come).
  std::optional<Feed> counted(std::string_view in, std::size_t& at, State then) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, in.size() - at));
    left_ -= n;
    const std::string_view piece = in.substr(at, n);
    at += n;
    if (left_ == 0) state_ = then;
    if (!deliver(piece)) return Feed::stopped;
    if (left_ != 0) return Feed::more;
    return std::nullopt;
  }

  bool deliver(std::string_view piece) {
    if (piece.empty()) return true;
    if (!on_data_) {
      response_.body.append(piece);
      return true;
    }
    return (*on_data_)(response_, piece);
  }

  std::expected<Feed, std::string> read(std::string_view in, std::size_t& at) {
    for (;;) {
      switch (state_) {
        case State::head: {
          const std::size_t start = at;
          auto text = line(in, at);
          if (!text) return awaiting(in.size() - start + head_size_, kHeadLimit);
          head_size_ += at - start;
          if (head_size_ > kHeadLimit) return std::unexpected(kWeird);
          if (auto done = head_line(*text); !done) return std::unexpected(done.error());
          break;
        }
        case State::length:
          if (auto fed = counted(in, at, State::done)) return *fed;
          break;
        case State::chunk_size: {
          const std::size_t start = at;
          auto text = line(in, at);
          if (!text) return awaiting(in.size() - start, kLineLimit);
          std::uint64_t size = 0;
          const std::string_view digits = text->substr(0, text->find_first_of("; \t"));
          auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
          if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || size > (1ull << 40))
            return std::unexpected(kWeird);
          left_ = size;
          state_ = size == 0 ? State::trailers : State::chunk_data;
          break;
        }
        case State::chunk_data:
          if (auto fed = counted(in, at, State::chunk_end)) return *fed;
          break;
        case State::chunk_end: {
          auto text = line(in, at);
          if (!text) return awaiting(in.size() - at, 2);
          if (!text->empty()) return std::unexpected(kWeird);
          state_ = State::chunk_size;
          break;
        }
        case State::trailers: {
          const std::size_t start = at;
          auto text = line(in, at);
          if (!text) return awaiting(in.size() - start, kHeadLimit);
          if (text->empty()) state_ = State::done;
          break;
        }
        case State::until_close: {
          const std::string_view piece = in.substr(at);
          at = in.size();
          return deliver(piece) ? Feed::more : Feed::stopped;
        }
        case State::done:
          if (at != in.size()) keep_ = false;  // bytes beyond the answer: the connection is not clean
          return Feed::done;
      }
    }
  }

  // One line of a head: the status line, a header, or the blank line that ends it.
  std::expected<void, std::string> head_line(std::string_view text) {
    if (!in_head_) {
      // "HTTP/1.x NNN reason"
      if (text.size() < 12 || !text.starts_with("HTTP/1.") || text[8] != ' ' ||
          !std::all_of(text.begin() + 9, text.begin() + 12, [](char c) { return c >= '0' && c <= '9'; }) ||
          (text.size() > 12 && text[12] != ' '))
        return std::unexpected(kWeird);
      keep_ = text[7] == '1';
      std::from_chars(text.data() + 9, text.data() + 12, response_.status);
      response_.headers.clear();
      in_head_ = true;
      return {};
    }
    if (!text.empty()) {
      response_.add_header(text);
      return {};
    }
    in_head_ = false;
    const long status = response_.status;
    if (status == 101) return std::unexpected(kWeird);  // no request of ours asks to switch
    if (status >= 100 && status < 200) return {};  // an interim answer: the real one follows
    return framing();
  }

  // How the body of the head just read is framed.
  std::expected<void, std::string> framing() {
    if (auto connection = response_.header("connection"); connection && ascii::lowered(*connection).contains("close"))
      keep_ = false;
    const long status = response_.status;
    if (head_only_ || status == 204 || status == 304) {
      state_ = State::done;
      return {};
    }
    if (auto coding = response_.header("transfer-encoding")) {
      std::string codings = ascii::lowered(*coding);
      while (!codings.empty() && (codings.back() == ' ' || codings.back() == '\t')) codings.pop_back();
      if (codings.ends_with("chunked")) {
        state_ = State::chunk_size;
      } else {
        state_ = State::until_close;
        keep_ = false;
      }
      return {};
    }
    if (auto length = response_.header("content-length")) {
      std::string_view digits = *length;
      while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
      std::uint64_t n = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::unexpected(kWeird);
      left_ = n;
      state_ = n == 0 ? State::done : State::length;
      return {};
    }
    state_ = State::until_close;
    keep_ = false;
    return {};
  }

  const bool head_only_;
  const BodySink* on_data_;
  Response& response_;
  State state_ = State::head;
  bool in_head_ = false;  // the status line has been read, not yet the blank line
  bool seen_any_ = false;  // any byte of the answer has arrived
  bool keep_ = false;
  std::size_t head_size_ = 0;
  std::uint64_t left_ = 0;
};

// Where a redirect points, resolved against the address asked for.
std::string resolved(const Target& t, std::string_view location) {
  const auto scheme_end = location.find("://");
  if (scheme_end != std::string_view::npos && scheme_end > 0 &&
      std::all_of(location.begin(), location.begin() + static_cast<std::ptrdiff_t>(scheme_end),
                  [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }))
    return std::string(location);
  if (location.starts_with("//")) return "http:" + std::string(location);
  const std::string origin = "http://" + t.authority;
  if (location.starts_with('/')) return origin + std::string(location);
  const std::string_view path = std::string_view(t.path).substr(0, t.path.find('?'));
  return origin + std::string(path.substr(0, path.rfind('/') + 1)) + std::string(location);
}

// ---- One exchange. ----

class Exchange {
 public:
  Exchange(const Request& request, const BodySink* on_data)
      : request_(request),
        on_data_(on_data),
        checked_(request.cancelled || request.idle_limit.count() > 0),
        deadline_(request.timeout.count() > 0 ? Clock::now() + request.timeout : Clock::time_point::max()) {}

  std::expected<Response, Failure> run(const Target& target) {
    const std::string text = request_text(target);
    for (bool first = true;; first = false) {
      UniqueFd fd = first ? Pool::get().take(target.authority) : UniqueFd();
      const bool kept = static_cast<bool>(fd);
      if (!fd) {
        auto made = connect_to(target);
        if (!made) return std::unexpected(made.error());
        fd = std::move(*made);
      }
      std::size_t handed = 0;
      if (auto failed = send_all(fd.get(), text, handed)) {
        // A kept connection the server closed as the request went out: the request did not
        // reach it whole, so it cannot have been acted on, and a fresh connection may carry it.
        if (kept && !failed->timed_out && failed->text == kSendFailed) continue;
        return std::unexpected(*failed);
      }
      return read_response(target, std::move(fd));
    }
  }

 private:
  static constexpr std::string_view kSendFailed = "Failed sending data to the peer";

  enum class Wait { ready, timed_out, cancelled, idle };

  Failure failure(Wait why, bool unsent) const {
    switch (why) {
      case Wait::cancelled:
        return {"cancelled", unsent, false};
      case Wait::idle:
        return {"nothing arrived for " + std::to_string(request_.idle_limit.count()) + " seconds", unsent, true};
      default:
        return {"Timeout was reached", unsent, true};
    }
  }

  std::optional<Wait> should_end() const {
    if (request_.cancelled && request_.cancelled()) return Wait::cancelled;
    const auto limit = request_.idle_limit;
    if (limit.count() > 0 && Clock::now() - last_data_ > limit) return Wait::idle;
    return std::nullopt;
  }

  // Waits until `fd` is ready for `events`, the time is up, or the request's checks end it;
  // those checks are made every 50 ms while it waits.
  Wait wait(int fd, short events, Clock::time_point until) const {
    for (;;) {
      if (checked_)
        if (auto end = should_end()) return *end;
      const auto now = Clock::now();
      if (now >= until) return Wait::timed_out;
      auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + 1ms;
      slice = std::min<std::chrono::milliseconds>(slice, checked_ ? 50ms : 1000ms);
      pollfd p{fd, events, 0};
      const int n = ::poll(&p, 1, static_cast<int>(slice.count()));
      if (n > 0 || (n < 0 && errno != EINTR)) return Wait::ready;  // the next call tells what it is
    }
  }

  std::string request_text(const Target& t) const {
    std::string out;
    out.reserve(128 + t.path.size() + (request_.body ? request_.body->size() : 0));
    out.append(request_.method).append(" ").append(t.path).append(" HTTP/1.1\r\nHost: ").append(t.authority).append("\r\n");
    for (const auto& [name, value] : request_.headers) {
      out.append(name).append(":");
      if (!value.empty()) out.append(" ").append(value);
      out.append("\r\n");
    }
    if (request_.body) out.append("Content-Length: ").append(std::to_string(request_.body->size())).append("\r\n");
    out.append("\r\n");
    if (request_.body) out.append(*request_.body);
    return out;
  }

  std::expected<UniqueFd, Failure> connect_to(const Target& t) const {
    const auto limit = request_.connect_timeout.count() > 0 ? std::min(deadline_, Clock::now() + request_.connect_timeout)
                                                            : deadline_;
    for (const Address& a : t.addresses) {
      UniqueFd fd(::socket(a.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
      if (!fd) continue;
      if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.storage), a.size) != 0) {
        if (errno != EINPROGRESS) continue;
        if (Wait w = wait(fd.get(), POLLOUT, limit); w != Wait::ready) return std::unexpected(failure(w, true));
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) continue;
      }
      // A request leaves in one write, an answer may come in several: none should wait on Nagle.
      int one = 1;
      ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    return std::unexpected(Failure{"Couldn't connect to server", true, false});
  }

  // Writes the whole request; a failure leaves it not sent whole.
  std::optional<Failure> send_all(int fd, std::string_view text, std::size_t& handed) const {
    while (handed < text.size()) {
      const ssize_t n = ::send(fd, text.data() + handed, text.size() - handed, MSG_NOSIGNAL);
      if (n > 0) {
        handed += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (Wait w = wait(fd, POLLOUT, deadline_); w != Wait::ready) return failure(w, true);
      } else {
        return Failure{std::string(kSendFailed), true, false};
      }
    }
    return std::nullopt;
  }

  std::expected<Response, Failure> read_response(const Target& target, UniqueFd fd) {
    Response response;
    ResponseReader reader(request_.method == "HEAD", on_data_, response);
    std::string in;
    last_data_ = Clock::now();
    for (;;) {
      const std::size_t had = in.size();
      in.resize(had + kReadSize);
      const ssize_t n = ::recv(fd.get(), in.data() + had, kReadSize, 0);
      in.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
      if (n > 0) {
        last_data_ = Clock::now();
        if (request_.cancelled && request_.cancelled()) return std::unexpected(failure(Wait::cancelled, false));
        auto fed = reader.feed(in);
        if (!fed) return std::unexpected(Failure{std::move(fed.error()), false, false});
        if (*fed == ResponseReader::Feed::stopped) return response;  // the connection goes with it
        if (*fed == ResponseReader::Feed::done) break;
      } else if (n == 0) {
        if (auto ended = reader.closed(); !ended) return std::unexpected(Failure{std::move(ended.error()), false, false});
        fd.reset();
        break;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (Wait w = wait(fd.get(), POLLIN, deadline_); w != Wait::ready) return std::unexpected(failure(w, false));
      } else if (errno != EINTR) {
        return std::unexpected(Failure{"Failure when receiving data from the peer", false, false});
      }
    }
    if (fd && reader.reusable()) Pool::get().give_back(target.authority, std::move(fd));
    if (response.status >= 300 && response.status < 400)
      if (auto location = response.header("location")) response.redirect_url = resolved(target, *location);
    return response;
  }

  static constexpr std::size_t kReadSize = 16 * 1024;

  const Request& request_;
  const BodySink* on_data_;
  const bool checked_;
  const Clock::time_point deadline_;
  Clock::time_point last_data_ = Clock::now();
};

}  // namespace

bool serves(std::string_view url) { return target_of(url).has_value(); }

std::expected<Response, Failure> exchange(const Request& request, const BodySink* on_data) {
  auto target = target_of(request.url);
  if (!target) return std::unexpected(Failure{"URL using bad/illegal format or missing URL", true, false});
  return Exchange(request, on_data).run(*target);
}

}  // namespace qv::http::plain
