#include "mcp/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/ascii.h"
#include "base/byte_scan.h"
#include "mcp/plain_http.h"

namespace qv::http {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Idle clients, shared by all threads: a curl handle with the multi handle that drives it. The
// multi handle keeps the connections of finished transfers open, so the next request to the same
// server skips the connect (and the server's accept): on loopback that is a good part of a short
// request's time. Every transfer runs on its client's multi handle, whether or not it can be
// cancelled, so that all of them share that one connection cache.
struct Client {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
};

class ClientPool {
 public:
  struct Release {
    // A client whose transfer broke off is not kept: curl's handle can still hold that
    // transfer's state (an upload it would rewind), which failed the next request given it.
    bool drop = false;
    void operator()(Client* c) const {
      if (drop) {
        close(c);
      } else {
        pool().give_back(c);
      }
    }
  };
  using Handle = std::unique_ptr<Client, Release>;

  static ClientPool& pool() {
    static auto* p = new ClientPool;  // never destroyed: clients may come back during exit
    return *p;
  }

  // An idle client, or a new one; null when curl cannot make one.
  Handle take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        Client* c = idle_.back();
        idle_.pop_back();
        return Handle(c);
      }
    }
    auto c = std::make_unique<Client>(Client{curl_easy_init(), curl_multi_init()});
    if (!c->easy || !c->multi) {
      close(c.release());
      return Handle(nullptr);
    }
    return Handle(c.release());
  }

 private:
  // Enough for the requests one process runs at once; beyond that clients are closed.
  static constexpr std::size_t kKept = 8;

  static void close(Client* c) {
    if (c->easy) curl_easy_cleanup(c->easy);
    if (c->multi) curl_multi_cleanup(c->multi);
    delete c;
  }

  void give_back(Client* c) {
    curl_easy_reset(c->easy);  // options back to defaults (they point into the finished call)
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() < kKept) {
        idle_.push_back(c);
        return;
      }
    }
    close(c);
  }

  std::mutex mutex_;
  std::vector<Client*> idle_;
};

struct Transfer {
  const Request* request;
  const BodySink* on_data;  // null: collect into the body
  Response response;
  std::size_t body_read = 0;  // bytes of the request body handed to curl
  bool stopped = false;    // on_data asked to stop
  bool cancelled = false;  // the request's cancel check said so
  bool idle = false;       // nothing arrived for the request's idle limit
  std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
  CURL* handle = nullptr;
};

// Whether the transfer should end now: its cancel check says so, or it has been quiet too long.
bool should_end(Transfer& t) {
  if (t.request->cancelled && t.request->cancelled()) return t.cancelled = true;
  const auto limit = t.request->idle_limit;
  if (limit.count() > 0 && std::chrono::steady_clock::now() - t.last_data > limit) return t.idle = true;
  return false;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t bytes = size * n;
  t->last_data = std::chrono::steady_clock::now();
  if (t->request->cancelled && t->request->cancelled()) {
    t->cancelled = true;
    return 0;  // curl ends the transfer with a write error
  }
  if (!t->on_data) {
    t->response.body.append(data, bytes);
    return bytes;
  }
  if (t->response.status == 0) {
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &t->response.status);
  }
  if (!(*t->on_data)(t->response, std::string_view(data, bytes))) {
    t->stopped = true;
    return 0;
  }
  return bytes;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->last_data = std::chrono::steady_clock::now();
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();  // a new response head (after 100 Continue)
    return line.size();
  }
  t->response.add_header(line);
  return line.size();
}

// The request body goes out through a read callback with no way back: when a reused connection
// turns out to be dead after the request went out, curl would otherwise send the body again on
// a fresh connection by itself, and a server that did act on the first copy would act twice.
// Without a rewind curl gives up instead, and the caller decides what a retry may risk.
std::size_t on_upload(char* buffer, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string& body = *t->request->body;
  const std::size_t count = std::min(size * n, body.size() - t->body_read);
  std::memcpy(buffer, body.data() + t->body_read, count);
  t->body_read += count;
  return count;
}

// curl asks to rewind the body before sending the request again on a fresh connection. That is
// the one retry it may make by itself: while none of the body has been handed over, the server
// cannot have acted on the request (a connection it reused died under the head, for instance).
int on_seek(void* user, curl_off_t offset, int origin) {
  const auto* t = static_cast<const Transfer*>(user);
  return origin == SEEK_SET && offset == 0 && t->body_read == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return should_end(*static_cast<Transfer*>(user)) ? 1 : 0;
}

// Runs the transfer on the client's multi handle. One that can be cancelled or may go quiet is
// checked every 50 ms rather than when curl next reports progress (up to a second); the others
// wait on their sockets alone.
CURLcode run_transfer(const Client& client, Transfer& t) {
  const bool checked = t.request->cancelled || t.request->idle_limit.count() > 0;
  if (curl_multi_add_handle(client.multi, client.easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode rc = CURLE_OK;
  for (int running = 1; running;) {
    if (curl_multi_perform(client.multi, &running) != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      break;
    }
    if (!running) break;
    if (checked && should_end(t)) {
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    curl_multi_poll(client.multi, nullptr, 0, checked ? 50 : 1000, nullptr);
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(client.multi, &left))
    if (message->msg == CURLMSG_DONE && message->easy_handle == client.easy) rc = message->data.result;
  curl_multi_remove_handle(client.multi, client.easy);
  return rc;
}

// Whether a failed transfer provably never delivered its request whole.
bool unsent(CURL* h, CURLcode rc, const Transfer& t) {
  // This attempt's copy did not leave whole, and an earlier attempt would have needed a rewind.
  if (rc == CURLE_SEND_ERROR) return true;
  const Request& request = *t.request;
  // The body is handed over once (see on_upload): all of it handed over may have reached the
  // server, whatever curl reports of a later attempt on a fresh connection.
  if (request.body && !request.body->empty()) return t.body_read < request.body->size();
  if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_UNSUPPORTED_PROTOCOL ||
      rc == CURLE_URL_MALFORMAT)
    return true;
  long head_sent = 0;  // bytes of request heads written so far
  return curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &head_sent) == CURLE_OK && head_sent == 0;
}

// A line break or NUL in a header would end its line early and start one the caller never wrote;
// a name that is no token would not be read as the name.
bool malformed(const Request& request) {
  const auto token = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
      return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    });
  };
  const auto breaks = [](std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; };
  return !token(request.method) || std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& header) {
           return !token(header.first) || breaks(header.second);
         });
}

std::expected<Response, Failure> perform(const Request& request, const BodySink* on_data) {
  if (malformed(request)) return std::unexpected(Failure{"malformed request header", true, false});
  if (request.direct && plain::serves(request.url)) return plain::exchange(request, on_data);
  global_init();
  ClientPool::Handle client = ClientPool::pool().take();
  if (!client) return std::unexpected(Failure{"couldn't start an HTTP client", true, false});
  CURL* h = client->easy;
  Transfer t{&request, on_data, {}};
  t.handle = h;

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  if (request.body) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, on_upload);
    curl_easy_setopt(h, CURLOPT_READDATA, &t);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, on_seek);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, &t);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, &curl_slist_free_all);
  auto add = [&](const std::string& line) { list.reset(curl_slist_append(list.release(), line.c_str())); };
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way to send a header with an empty value ("Name:" would remove it).
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  add("Expect:");  // no 100-continue round trip before bodies
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  if (request.cancelled || request.idle_limit.count() > 0) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }

  CURLcode rc = run_transfer(*client, t);
  if (rc != CURLE_OK) client.get_deleter().drop = true;
  if (t.cancelled) return std::unexpected(Failure{"cancelled", unsent(h, rc, t), false});
  if (t.idle) {
    return std::unexpected(Failure{"nothing arrived for " + std::to_string(request.idle_limit.count()) + " seconds",
                                   unsent(h, rc, t), true});
  }
  if (rc != CURLE_OK && !t.stopped)
    return std::unexpected(Failure{curl_easy_strerror(rc), unsent(h, rc, t), rc == CURLE_OPERATION_TIMEDOUT});
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &t.response.status);
  if (char* location = nullptr; curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    t.response.redirect_url = location;
  return std::move(t.response);
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return std::nullopt;
}

void Response::add_header(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string name = ascii::lowered(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
  headers.emplace_back(std::move(name), std::string(value));
}

void prepare() { global_init(); }

std::expected<Response, std::string> send(const Request& request) {
  auto r = perform(request, nullptr);
  if (!r) return std::unexpected(std::move(r.error().text));
  return std::move(*r);
}

std::expected<Response, std::string> send_streaming(const Request& request,
                                                    const std::function<bool(std::string_view)>& on_data) {
  BodySink sink = [&](const Response&, std::string_view piece) { return on_data(piece); };
  auto r = perform(request, &sink);
  if (!r) return std::unexpected(std::move(r.error().text));
  return std::move(*r);
}

std::expected<Response, Failure> exchange(const Request& request, const BodySink& on_data) {
  return perform(request, &on_data);
}

void SseParser::feed(std::string_view piece, const std::function<void(const Event&)>& on_event) {
  while (!piece.empty()) {
    if (after_cr_) {
      after_cr_ = false;
      if (piece.front() == '\n') {  // the LF of a CRLF
        piece.remove_prefix(1);
        continue;
      }
    }
    // Eight bytes at a time: an answer is mostly one long data line.
    const auto end = bytes::find_line_break(piece);
    if (end == piece.size()) {
      partial_.append(piece);
      return;
    }
    after_cr_ = piece[end] == '\r';
    if (partial_.empty()) {
      line(piece.substr(0, end), on_event);  // the whole line is in this piece: no copy
    } else {
      partial_.append(piece.substr(0, end));
      line(partial_, on_event);
      partial_.clear();
    }
    piece.remove_prefix(end + 1);
  }
}

void SseParser::line(std::string_view text, const std::function<void(const Event&)>& on_event) {
  if (text.empty()) {
    if (has_data_) {
      Event e;
      if (!type_.empty()) e.type = type_;
      e.data = data_;
      e.id = last_id_;
      on_event(e);
    }
    type_.clear();
    data_.clear();
    has_data_ = false;
    return;
  }
  if (text.front() == ':') return;  // a comment
  auto colon = text.find(':');
  std::string_view field = text.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (value.starts_with(' ')) value.remove_prefix(1);
  if (field == "event") {
    type_ = value;
  } else if (field == "data") {
    if (has_data_) data_ += '\n';
    data_ += value;
    has_data_ = true;
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) last_id_ = value;
  } else if (field == "retry") {
    long ms = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (!value.empty() && ec == std::errc() && end == value.data() + value.size() && ms >= 0) retry_ = ms;
  }
}

}  // namespace qv::http
