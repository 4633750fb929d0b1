/*
 * Keeps a host running and forwards its change events to the window from one background thread.
 * run loops over three steps: copy the cortex and its generation, make sure a host runs, then read
 * the event stream until it ends, fails or is cancelled. follow_cortex only stores the new root
 * and raises the generation; the reading thread sees the difference through switched and goes
 * round again. mutex_ guards the cortex, the generation and the stop flag.
 */
#include "desktop/follower.h"

#include <system_error>

#include "agents/client/decode.h"
#include "agents/client/host_start.h"
#include "base/notice.h"
#include "base/utf8.h"
#include "desktop/shell.h"
#include "mcp/json_writer.h"
#include "platform/thread_name.h"

namespace qv::desktop {

namespace {

// The comment line a host's event stream opens with.
constexpr std::string_view kConnectedLine = ": connected";

std::string paths_json(const std::vector<std::string>& paths) {
  json::Value v = json::Value::array();
  for (const auto& p : paths) v.push_back(p);
  return json::write_compact(v);
}

}  // namespace

std::optional<std::vector<std::string>> read_host_event(std::string_view text) {
  std::string kind;
  std::optional<std::vector<std::string>> paths;
  using client::decode::Key;
  using client::decode::Read;
  const Key keys[] = {
      {"event", true,
       [&](json::Reader& r, int depth) -> Read<void> {
         auto v = client::decode::string(r, depth);
         if (!v) return std::unexpected(v.error());
         kind = std::move(*v);
         return {};
       }},
      {"paths", false,
       [&](json::Reader& r, int depth) -> Read<void> {
         auto v = client::decode::strings(r, depth);
         if (!v) return std::unexpected(v.error());
         paths = std::move(*v);
         return {};
       }},
  };
  json::Reader r(text);
  // Text left over after the object makes the whole message unreadable, so it yields none.
  if (!client::decode::object(r, 1, "struct HostEvent", keys) || !r.end()) return std::nullopt;
  if (kind == "missed") return std::vector<std::string>();
  // A change must name its paths, while missed needs none: {"event":"missed"} gives an empty list,
  // and {"event":"changed"} alone gives none and is ignored.
  if (kind == "changed" && paths) return paths;
  return std::nullopt;
}

Follower::Follower(WindowShell& shell, const std::filesystem::path& cortex, FollowerOptions options)
    : shell_(shell), options_(std::move(options)), cortex_(cortex) {
  try {
    // Started in the body, when all members the thread uses are built. If the system refuses a
    // thread, the object stays usable and simply follows nothing.
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    notice(std::string("couldn't follow the engine: ") + e.what());
  }
}

Follower::~Follower() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so pause can't test the flag, miss the notification and then sleep its
    // full time.
    stopping_ = true;
  }
  wake_.notify_all();
  // Not joinable when the constructor couldn't create the thread.
  if (thread_.joinable()) thread_.join();
}

void Follower::follow_cortex(const std::filesystem::path& cortex) {
  std::lock_guard lock(mutex_);
  cortex_ = cortex;
  // A count rather than a comparison of paths, so even a switch away and straight back ends the
  // old connection.
  ++generation_;
}

bool Follower::switched(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  return stopping_ || generation_ != generation;
}

bool Follower::pause(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  // The predicate sends a spurious wakeup back to waiting for the rest of the time.
  wake_.wait_for(lock, d, [&] { return stopping_; });
  return !stopping_;
}

void Follower::run() {
  platform::set_thread_name("quillvane-engine");
  for (;;) {
    std::filesystem::path cortex;
    std::uint64_t generation;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // Both are copied under one lock so that they belong together. If the cortex changes while
      // the host is starting, the generation is already out of date and the next connection is
      // cancelled at its first check.
      cortex = cortex_;
      generation = generation_;
    }
    auto live = client::ensure_running(options_.program, options_.data_dir, options_.start_limit);
    if (!live) {
      notice(live.error());
      if (!pause(options_.after_failed_start)) return;
      continue;
    }
    client::Client client(options_.data_dir, cortex);
    auto read = read_events(client, generation);
    // A stream that ended or was switched away from counts as success and is reopened without a
    // pause; only errors wait.
    if (!read) {
      notice("lost the engine's event stream: " + read.error().text());
      if (!pause(options_.after_lost_stream)) return;
    }
  }
}

client::Result<void> Follower::read_events(const client::Client& client, std::uint64_t generation) {
  auto endpoint = QV_TRY(client.endpoint(true));
  http::Request request;
  request.url = client::base_url(endpoint) + "/api/events";
  request.headers = {{"authorization", "Bearer " + endpoint.token}, {"x-quillvane-cortex", client.cortex_header()}};
  request.connect_timeout = std::chrono::seconds(2);
  // Asked at least once a second: a switch (or the end) is noticed without waiting for the
  // host's next keepalive.
  request.cancelled = [&] { return switched(generation); };

  std::string pending;
  bool ok_status = true;
  std::string error_body;
  bool not_text = false;
  auto on_line = [&](std::string_view line) {
    // The host says so once it listens for this cortex's changes and has opened it: whatever
    // the page read before (while the stream was away, or while the cortex's first sync ran
    // with no one yet to tell) is read again.
    if (line == kConnectedLine) shell_.emit("cortex-changed", "[]");
    if (line.size() >= 6 && line.starts_with("data: ")) {
      if (auto paths = read_host_event(line.substr(6))) shell_.emit("cortex-changed", paths_json(*paths));
    }
  };
  auto answered = http::exchange(request, [&](const http::Response& head, std::string_view piece) {
    if (head.status < 200 || head.status > 299) {
      ok_status = false;
      // The body of a refusal is collected instead of being read as events, and reading goes on so
      // that response_error gets all of it.
      error_body.append(piece);
      return true;
    }
    pending.append(piece);
    // Pieces end anywhere, so only complete lines are taken and the rest waits for the next piece:
    // "dat" followed by "a: {}" and a newline is handled as one line.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string_view line(pending.data(), end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      // Checked per line, not per piece, because a piece may end in the middle of a character.
      if (!utf8::valid(line)) {
        not_text = true;
        return false;
      }
      on_line(line);
      // Erased only after on_line, since line is a view into pending.
      pending.erase(0, end + 1);
    }
    return true;
  });
  if (!answered) {
    if (answered.error().text == "cancelled") return {};  // switched or stopping
    return std::unexpected(client::Error::unreachable(answered.error().text));
  }
  if (not_text) return std::unexpected(client::Error::unreachable("the event stream is not UTF-8 text"));
  if (!ok_status || answered->status < 200 || answered->status > 299) {
    return std::unexpected(client::response_error(answered->status, error_body));
  }
  // The stream may end without a final newline; what is left is then read as a last line.
  if (!pending.empty() && utf8::valid(pending)) on_line(pending);
  return {};
}

}  // namespace qv::desktop
