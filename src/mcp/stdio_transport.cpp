#include "mcp/stdio_transport.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include "mcp/json_writer.h"

namespace qv::mcp {

namespace {

// A read buffer this big after a long line is given back once the line is handled.
constexpr std::size_t kLargeLine = 1024 * 1024;

// Serialises whole lines onto the output.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}

  void write(const Value& message) {
    std::string line = json::write_compact(message);
    line += '\n';
    std::lock_guard lock(mutex_);
    if (closed_) return;
    std::size_t done = 0;
    while (done < line.size()) {
      ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {  // the client went away (EPIPE): drop this and later responses
        closed_ = true;
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  std::mutex mutex_;
  bool closed_ = false;
};

// Counts the requests running on their own threads.
class InFlight {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  // True when every request ended within `limit`.
  bool wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (limit == std::chrono::milliseconds::max()) {
      idle_.wait(lock, [&] { return count_ == 0; });
      return true;
    }
    return idle_.wait_for(lock, limit, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int count_ = 0;
};

// What the requests running on their own threads share with the reading loop; they hold it, so
// it outlives a loop that returned before them.
struct Shared {
  explicit Shared(int out_fd) : out(out_fd) {}
  LineWriter out;
  InFlight running;
};

void handle_line(std::string_view line, Session& session, const std::shared_ptr<Shared>& shared) {
  LineWriter& out = shared->out;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;
  auto parsed = json::parse(line);
  if (!parsed) {
    out.write(parse_error_response(parsed.error()));
    return;
  }
  auto message = classify(*parsed);
  if (!message) {
    out.write(message.error());
    return;
  }
  const auto* request = std::get_if<Request>(&*message);
  if (!request || request->method == "initialize") {
    if (auto response = session.handle(*message)) out.write(*response);
    return;
  }
  shared->running.add();
  std::thread([&session, shared, m = std::move(*message)] {
    if (auto response = session.handle(m)) shared->out.write(*response);
    shared->running.done();
  }).detach();
}

// Follows a line too long to keep, piece by piece, for the one thing its answer needs: the id of
// the top-level object, wherever it stands (clients write it first or last).
class IdFinder {
 public:
  void feed(std::string_view bytes) {
    for (char c : bytes) step(c);
  }
  // The id, when the line had a usable one; null otherwise.
  Value id() const { return id_.value_or(Value()); }

 private:
  enum class Expect { key, colon, value };
  static constexpr std::size_t kMostIdBytes = 256;

  void step(char c) {
    if (capturing_) capture(c);
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
        if (in_key_) key_ += c;  // an escaped key is not the plain "id"
      } else if (c == '"') {
        in_string_ = false;
        if (in_key_) {
          in_key_ = false;
          expect_ = Expect::colon;
        }
      } else if (in_key_ && key_.size() < 3) {
        key_ += c;
      }
      return;
    }
    switch (c) {
      case '"':
        in_string_ = true;
        if (depth_ == 1 && expect_ == Expect::key) {
          in_key_ = true;
          key_.clear();
        }
        break;
      case '{':
      case '[':
        if (++depth_ == 1) expect_ = Expect::key;
        break;
      case '}':
      case ']':
        if (depth_ == 1) end_value();
        --depth_;
        break;
      case ':':
        if (depth_ == 1 && expect_ == Expect::colon) {
          expect_ = Expect::value;
          if (key_ == "id" && !id_) {
            capturing_ = true;
            captured_.clear();
          }
        }
        break;
      case ',':
        if (depth_ == 1) {
          end_value();
          expect_ = Expect::key;
        }
        break;
      default:
        break;
    }
  }

  void capture(char c) {
    if (captured_.size() <= kMostIdBytes) {
      captured_ += c;
    } else {
      overlong_ = true;
    }
  }

  // A member of the top-level object ended (at the comma or brace just captured).
  void end_value() {
    if (!capturing_) return;
    capturing_ = false;
    if (overlong_) return;
    captured_.pop_back();
    if (auto value = json::parse(captured_); value && (value->is_string() || value->is_number_integer())) id_ = *value;
  }

  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  bool in_key_ = false;
  Expect expect_ = Expect::key;
  std::string key_;
  bool capturing_ = false;
  std::string captured_;
  bool overlong_ = false;
  std::optional<Value> id_;
};

void answer_too_large(const IdFinder& line, std::size_t limit, LineWriter& out) {
  out.write(error_response(line.id(), {rpc_code::kInvalidRequest,
                                       "message too large: a message may take at most " + std::to_string(limit) +
                                           " bytes",
                                       std::nullopt}));
}

}  // namespace

bool serve_stdio(Session& session, int in_fd, int out_fd, std::chrono::milliseconds grace, std::size_t line_limit) {
  auto shared = std::make_shared<Shared>(out_fd);
  std::string pending;                // the start of the line being read, while within the limit
  std::optional<IdFinder> too_long;   // the line being read past, once it went over the limit
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (std::string_view chunk(buf, static_cast<std::size_t>(n)); !chunk.empty();) {
      const std::size_t nl = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, nl);
      if (!too_long && pending.size() + piece.size() > line_limit) {
        too_long.emplace();
        too_long->feed(pending);
        pending.clear();
        pending.shrink_to_fit();
      }
      if (too_long) {
        too_long->feed(piece);
      } else {
        pending.append(piece);
      }
      if (nl == std::string_view::npos) break;
      chunk.remove_prefix(nl + 1);
      if (too_long) {
        answer_too_large(*too_long, line_limit, shared->out);
        too_long.reset();
      } else {
        handle_line(pending, session, shared);
        pending.clear();
        if (pending.capacity() >= kLargeLine) pending.shrink_to_fit();
      }
    }
  }
  // A last line without its line feed still counts.
  if (too_long) {
    answer_too_large(*too_long, line_limit, shared->out);
  } else {
    handle_line(pending, session, shared);
  }
  return shared->running.wait_idle(grace);
}

}  // namespace qv::mcp
