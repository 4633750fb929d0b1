// Host load: a real host over a generated cortex, `clients` threads each sending `calls` mixed
// /api calls over one keep-alive connection, first alone and then while `streams` clients follow
// /api/events. Reports requests per second and latency percentiles of both runs, and what the
// streams received: open streams must not hold up short requests, and must stay open.
// Loopback only; every socket read and write has a 20 s bound, so the run ends by itself.
//
//   host_load_bench [clients=8] [calls=500] [streams=4] [notes=300]
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "agents/host/percent.h"
#include "agents/host/server.h"
#include "cli/engine.h"
#include "cli/host_engine.h"
#include "core/folders.h"
#include "corpus.h"
#include "host_client.h"
#include "percentile.h"

namespace {

namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;
using qv::bench::percentile;
using qv::bench::Connection;
using qv::bench::Target;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "host_load_bench: %s\n", what.c_str());
  std::exit(1);
}

// Follows /api/events until told to stop, counting what arrives.
struct Stream {
  std::atomic<bool> connected{false};
  std::atomic<bool> ended{false};  // the host closed it, or a read failed
  std::atomic<int> changes{0};
  std::atomic<int> keepalives{0};
};

// Runs on its own thread. It returns when `stop` is set or the stream ends, and `ended` tells the
// two apart.
void follow(const Target& target, Stream& stream, const std::atomic<bool>& stop) {
  Connection c(target);
  c.send(http::verb::get, "/api/events", "");
  // Short reads, so the stop flag is looked at at least every 200 ms.
  timeval tick{0, 200'000};
  ::setsockopt(c.socket().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
  // Bytes not yet forming a whole message, kept from one read to the next.
  std::string seen;
  char buf[16384];
  while (!stop) {
    ssize_t n = ::recv(c.socket().native_handle(), buf, sizeof buf, 0);
    // Zero means the host closed the connection. EAGAIN or EWOULDBLOCK is just the 200 ms tick
    // running out, and EINTR a signal, so those go round again.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      stream.ended = true;
      return;
    }
    if (n < 0) continue;
    seen.append(buf, static_cast<std::size_t>(n));
    // A blank line ends a message: "a\n\nb\n\nc" yields a and b and leaves c for the next read.
    // `message` points into `seen`, so the erase has to wait until the body is done with it.
    for (std::size_t at; (at = seen.find("\n\n")) != std::string::npos; seen.erase(0, at + 2)) {
      std::string_view message(seen.data(), at);
      // Searches within the message because the first one has the HTTP response head in front of
      // it: the head's lines end in \r\n, so it contains no \n\n to split at.
      if (message.find(": connected") != std::string_view::npos) stream.connected = true;
      if (message.find(": keepalive") != std::string_view::npos) ++stream.keepalives;
      if (message.find("\"event\":\"changed\"") != std::string_view::npos) ++stream.changes;
    }
  }
}

// The operations of the mix, and the call of client `client` at step `i`: mostly reads and
// searches, one write in ten.
constexpr const char* kOps[] = {"create_note", "read_note", "search", "tree", "tags", "find_note", "info"};
// Indexes into kOps, giving one create, two reads, three searches and one each of the rest per ten
// steps. The order of kOps, this table and the cases of mixed_call must change together.
constexpr std::size_t kOpOfStep[10] = {0, 1, 1, 2, 2, 2, 3, 4, 5, 6};

// Depends on nothing but its arguments, so a run can be repeated call for call. `notes` must not
// be empty, as its size is the divisor.
std::string mixed_call(int client, int i, const std::vector<qv::bench::CorpusNote>& notes) {
  // The factors spread clients and steps over the corpus: client 1 at step 2 takes 131 + 34 = 165,
  // and client 3 at step 0 takes 393, which is note 93 of 300.
  const auto& note = notes[static_cast<std::size_t>(client * 131 + i * 17) % notes.size()];
  // "design" and "meeting" are not among the generator's words; notes written by the create calls
  // bring them in.
  static constexpr const char* kWords[] = {"design", "cache", "release", "index", "meeting", "latency"};
  const char* word = kWords[static_cast<std::size_t>(i) % std::size(kWords)];
  switch (kOpOfStep[i % 10]) {
    case 0:
      return fmt::format(R"({{"op":"create_note","dir":"load","title":"Load {} {}","body":"Written under load: {}."}})",
                         client, i, word);
    case 1:
      // The path goes into the JSON unescaped, which works because make_corpus builds paths from
      // plain letters, digits, slash and dot.
      return fmt::format(R"({{"op":"read_note","path":"{}"}})", note.path);
    case 2:
      return fmt::format(R"({{"op":"search","query":"{}"}})", word);
    case 3:
      return R"({"op":"tree"})";
    case 4:
      return R"({"op":"tags"})";
    case 5:
      return fmt::format(R"({{"op":"find_note","name":"{}"}})", std::filesystem::path(note.path).stem().string());
    default:
      return R"({"op":"info"})";
  }
}

// Serves both as one client's tally and as the merged result. The lists are in order of arrival
// until load merges and sorts them; a client's own `seconds` and `failures` stay 0.
struct RunResult {
  double seconds = 0;
  std::vector<double> latencies_ms;                    // sorted
  std::vector<std::vector<double>> by_op{std::size(kOps)};  // sorted, per operation
  int failures = 0;
};

// Each client waits for an answer before its next call, so at most `clients` calls are under way
// at once.
RunResult load(const Target& target, int clients, int calls, int round,
               const std::vector<qv::bench::CorpusNote>& notes) {
  // Sized before the threads start, and each thread writes to its own element, so no lock is
  // needed.
  std::vector<RunResult> per_client(static_cast<std::size_t>(clients));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      Connection connection(target);
      auto& mine = per_client[static_cast<std::size_t>(c)];
      for (int i = 0; i < calls; ++i) {
        // Offsetting by the round gives the second run new client numbers: with 8 clients, client
        // 3 becomes 11, so its notes are titled "Load 11 10" and not "Load 3 10" again. The body
        // is built before the clock is read.
        const auto body = mixed_call(c + round * clients, i, notes);
        const auto sent = Clock::now();
        // A broken exchange returns 0 and counts as a failure like any other status but 200. Its
        // time is still recorded.
        if (connection.call(body) != 200) ++failures;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        mine.latencies_ms.push_back(ms);
        mine.by_op[kOpOfStep[i % 10]].push_back(ms);
      }
    });
  }
  // The per-client lists may be read once all threads have been joined.
  for (auto& t : threads) t.join();
  RunResult r;
  // Covers starting the threads and connecting as well as the calls.
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& one : per_client) {
    r.latencies_ms.insert(r.latencies_ms.end(), one.latencies_ms.begin(), one.latencies_ms.end());
    for (std::size_t op = 0; op < std::size(kOps); ++op) {
      r.by_op[op].insert(r.by_op[op].end(), one.by_op[op].begin(), one.by_op[op].end());
    }
  }
  // Needed by report, which takes the last element as the maximum.
  std::sort(r.latencies_ms.begin(), r.latencies_ms.end());
  for (auto& l : r.by_op) std::sort(l.begin(), l.end());
  r.failures = failures;
  return r;
}

void report(const char* name, const RunResult& r) {
  const auto n = r.latencies_ms.size();
  std::printf("%-22s %6zu calls %7.2f s %8.0f req/s  p50 %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  max %7.2f ms  failed %d\n",
              name, n, r.seconds, static_cast<double>(n) / r.seconds, percentile(r.latencies_ms, 0.50),
              percentile(r.latencies_ms, 0.95), percentile(r.latencies_ms, 0.99),
              r.latencies_ms.empty() ? 0.0 : r.latencies_ms.back(), r.failures);
  for (std::size_t op = 0; op < std::size(kOps); ++op) {
    std::printf("  %-12s %5zu calls  p50 %6.2f ms  p95 %6.2f ms\n", kOps[op], r.by_op[op].size(),
                percentile(r.by_op[op], 0.50), percentile(r.by_op[op], 0.95));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = argc > 1 ? std::atoi(argv[1]) : 8;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 500;
  const int stream_count = argc > 3 ? std::atoi(argv[3]) : 4;
  const std::size_t note_count = argc > 4 ? std::stoul(argv[4]) : 300;

  // A modifiable string, because mkdtemp writes the chosen name over the X's.
  std::string tmpl = (std::filesystem::temp_directory_path() / "qv-host-load-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) die("mkdtemp");
  const std::filesystem::path work = tmpl;
  auto root = qv::core::init_cortex(work / "cortex");
  if (!root) die(root.error().message());
  const auto notes = qv::bench::make_corpus(note_count);
  // The notes are on disk before the host starts, so its first sync meets the whole corpus.
  qv::bench::write_corpus(*root, notes);

  auto engines = std::make_shared<qv::daemon::EngineOpener>(nullptr);
  auto started = qv::host::start(std::nullopt, qv::daemon::host_opener(engines), std::nullopt);
  if (!started) die(started.error());
  // Held in an optional so the host can be shut down at a chosen point below.
  std::optional<qv::host::RunningHost> host(std::move(*started));
  // Connection keeps a reference to this, so it has to outlive the client and follower threads.
  const Target target{*qv::host::endpoint_port(host->endpoint()), "Bearer " + host->endpoint().token,
                      qv::host::percent_encode(root->string())};

  // The first request opens the engine (index, first sync, watcher): not part of the figures.
  if (Connection(target).call(R"({"op":"info"})") != 200) die("the host did not open the cortex");

  std::printf("host load: %d clients x %d mixed /api calls, %zu notes, keyword search only\n", clients, calls,
              notes.size());
  // This run also enlarges the cortex: by default 8 clients make 50 notes each, so the next run
  // starts with about 700 notes rather than 300.
  const auto alone = load(target, clients, calls, 0, notes);
  report("without streams", alone);

  std::atomic<bool> stop{false};
  // Created at its final size, since atomics cannot be moved and each follower holds a reference
  // to its element.
  std::vector<Stream> streams(static_cast<std::size_t>(stream_count));
  std::vector<std::thread> followers;
  for (auto& s : streams) followers.emplace_back([&] { follow(target, s, stop); });
  const auto opened_until = Clock::now() + std::chrono::seconds(10);
  // Waits until the streams are open so that the load really runs beside them. After 10 s it goes
  // on regardless, and a stream that never connects fails the final check.
  while (Clock::now() < opened_until &&
         !std::all_of(streams.begin(), streams.end(), [](const Stream& s) { return s.connected.load(); })) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto with = load(target, clients, calls, 1, notes);
  report(fmt::format("with {} open streams", stream_count).c_str(), with);
  // The watcher publishes the notes written under load once they settle.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  stop = true;
  // Followers see the flag after their current read, within about 200 ms if nothing arrives.
  // Joining comes before the counts are read, so they are final.
  for (auto& t : followers) t.join();
  int open = 0;
  for (const auto& s : streams) {
    open += s.connected && !s.ended;
    std::printf("  stream: %s, %d change events, %d keep-alives\n",
                s.ended ? "ENDED EARLY" : (s.connected ? "open" : "NEVER CONNECTED"), s.changes.load(),
                s.keepalives.load());
  }
  std::error_code ignored;
  // The host goes before its folder, so files are not removed under a running engine.
  host.reset();
  std::filesystem::remove_all(work, ignored);
  // The verdict rests on failed calls and streams still open; latencies and change counts are
  // printed but not judged.
  const bool ok = alone.failures == 0 && with.failures == 0 && open == stream_count;
  if (!ok) std::printf("FAILED: %d calls failed, %d of %d streams stayed open\n", alone.failures + with.failures, open,
                       stream_count);
  return ok ? 0 : 1;
}
