#include "mcp/stdio_transport.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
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

}  // namespace

bool serve_stdio(Session& session, int in_fd, int out_fd, std::chrono::milliseconds grace) {
  auto shared = std::make_shared<Shared>(out_fd);
  std::string pending;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      handle_line(std::string_view(pending).substr(start, nl - start), session, shared);
    pending.erase(0, start);
    if (pending.capacity() >= kLargeLine && pending.size() < kLargeLine / 2) pending.shrink_to_fit();
  }
  // A last line without its line feed still counts.
  handle_line(pending, session, shared);
  return shared->running.wait_idle(grace);
}

}  // namespace qv::mcp
