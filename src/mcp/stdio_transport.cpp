#include "mcp/stdio_transport.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <variant>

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

// Counts the requests being served.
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

// The input cut into lines, read as they are asked for by the thread that reads at the moment.
class LineReader {
 public:
  LineReader(int fd, std::size_t limit) : fd_(fd), limit_(limit) {}

  enum class Got { line, too_long, end };
  // The next line (without its line feed) in `line`, or, for a line over the limit, its id
  // follower in `too_long`; `end` once the input has ended. A last line without its line feed
  // still counts.
  Got next(std::string& line, IdFinder& too_long) {
    for (;;) {
      if (chunk_.empty()) {
        if (ended_) return Got::end;
        const ssize_t n = ::read(fd_, buf_, sizeof buf_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          ended_ = true;
          return take(line, too_long);
        }
        chunk_ = std::string_view(buf_, static_cast<std::size_t>(n));
      }
      const std::size_t nl = chunk_.find('\n');
      const std::string_view piece = chunk_.substr(0, nl);
      if (!too_long_ && pending_.size() + piece.size() > limit_) {
        too_long_.emplace();
        too_long_->feed(pending_);
        pending_.clear();
        pending_.shrink_to_fit();
      }
      if (too_long_) {
        too_long_->feed(piece);
      } else {
        pending_.append(piece);
      }
      if (nl == std::string_view::npos) {
        chunk_ = {};
        continue;
      }
      chunk_.remove_prefix(nl + 1);
      return take(line, too_long);
    }
  }

 private:
  Got take(std::string& line, IdFinder& too_long) {
    if (too_long_) {
      too_long = std::move(*too_long_);
      too_long_.reset();
      return Got::too_long;
    }
    line.swap(pending_);
    pending_.clear();
    if (pending_.capacity() >= kLargeLine) pending_.shrink_to_fit();
    return Got::line;
  }

  int fd_;
  std::size_t limit_;
  char buf_[65536];
  std::string_view chunk_;           // what the last read brought that is not taken yet
  std::string pending_;              // the start of the line being read, while within the limit
  std::optional<IdFinder> too_long_;  // the line being read past, once it went over the limit
  bool ended_ = false;
};

void answer_too_large(const IdFinder& line, std::size_t limit, LineWriter& out) {
  out.write(error_response(line.id(), {rpc_code::kInvalidRequest,
                                       "message too large: a message may take at most " + std::to_string(limit) +
                                           " bytes",
                                       std::nullopt}));
}

// What the serving threads share; each holds it, so it outlives a serve_stdio that returned
// before their requests ended.
//
// Whichever thread reads a request serves it itself, and hands the reading on first: to a thread
// already waiting for it, or to one started for it when none waits. A request thus runs on the
// thread that read it, with no hand-over to another thread and its wake-up on the way to its
// answer, while a long one still never holds up the lines after it.
struct Shared {
  Shared(Session& s, int in_fd, int out_fd, std::size_t limit)
      : session(s), line_limit(limit), input(in_fd, limit), out(out_fd) {}

  Session& session;
  const std::size_t line_limit;
  std::mutex reading;  // held by the thread that reads the input now
  LineReader input;    // used under `reading`
  std::atomic<int> waiting{0};  // threads waiting to read
  LineWriter out;
  InFlight running;

  std::mutex end_mutex;
  std::condition_variable end_cv;
  bool ended = false;  // the input has ended: every request it brought is counted in `running`

  void end() {
    std::lock_guard lock(end_mutex);
    ended = true;
    end_cv.notify_all();
  }
  void wait_end() {
    std::unique_lock lock(end_mutex);
    end_cv.wait(lock, [&] { return ended; });
  }
};

void serve_lines(const std::shared_ptr<Shared>& shared);

// Starts another thread to read, when none waits to. Without a thread to be had, the input waits
// until the request in hand is done.
void hand_on_reading(const std::shared_ptr<Shared>& shared) {
  if (shared->waiting.load() > 0) return;
  try {
    std::thread([shared] { serve_lines(shared); }).detach();
  } catch (const std::system_error&) {
  }
}

// Reads lines and answers them, serving each request it reads, until the input ends.
void serve_lines(const std::shared_ptr<Shared>& shared) {
  std::string text;
  IdFinder too_long;
  for (;;) {
    ++shared->waiting;
    std::unique_lock reader(shared->reading);
    --shared->waiting;
    const auto got = shared->input.next(text, too_long);
    if (got == LineReader::Got::end) {
      reader.unlock();
      shared->end();
      return;
    }
    if (got == LineReader::Got::too_long) {
      answer_too_large(too_long, shared->line_limit, shared->out);
      continue;
    }
    std::string_view line = text;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    auto parsed = json::parse(line);
    if (!parsed) {
      shared->out.write(parse_error_response(parsed.error()));
      continue;
    }
    auto message = classify(*parsed);
    if (!message) {
      shared->out.write(message.error());
      continue;
    }
    // Notifications are quick, and `initialize` is answered before the next line is read, so
    // that later requests see the negotiated session.
    const auto* request = std::get_if<Request>(&*message);
    if (!request || request->method == "initialize") {
      if (auto response = shared->session.handle(*message)) shared->out.write(*response);
      continue;
    }
    shared->running.add();
    reader.unlock();
    hand_on_reading(shared);
    if (auto response = shared->session.handle(*message)) shared->out.write(*response);
    shared->running.done();
  }
}

}  // namespace

bool serve_stdio(Session& session, int in_fd, int out_fd, std::chrono::milliseconds grace, std::size_t line_limit) {
  auto shared = std::make_shared<Shared>(session, in_fd, out_fd, line_limit);
  std::thread([shared] { serve_lines(shared); }).detach();
  shared->wait_end();
  return shared->running.wait_idle(grace);
}

}  // namespace qv::mcp
