// A branch switch under a running host: a cortex of `notes` generated notes kept in git, and a
// branch that rewrites `rewritten` of them (each gains a marker word), renames `renamed` and
// deletes `deleted`. For each search load (8 and 230 searches per second over /api), `git
// checkout` of the branch and back again, and for each switch: how long git took, the time from
// git finishing until every change was searchable, the longest any renamed note was at neither
// of its paths, and the searches' latency from git starting until then. Searchable means
// committed in the index: a second, read-only connection polls the index every 5 ms.
//
//   checkout_bench [notes=3000] [rewritten=1000] [renamed=50] [deleted=50]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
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
#include "core/sqlite.h"
#include "corpus.h"
#include "host_client.h"
#include "percentile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qv::bench::percentile;
using qv::bench::Connection;
using qv::bench::Target;

constexpr const char* kMarker = "zqcheckoutmark";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "checkout_bench: %s\n", what.c_str());
  std::exit(1);
}

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void git(const fs::path& repo, const std::string& args) {
  const std::string command = fmt::format("git -C '{}' {} >/dev/null 2>&1", repo.string(), args);
  if (std::system(command.c_str()) != 0) die("failed: " + command);
}

// Searches at a steady rate from a few clients until stopped, recording when each was sent and
// how long it took.
class SearchLoad {
 public:
  struct Sample {
    Clock::time_point sent;
    double ms;
  };

  // Each search names one note by the number in its title (and in the links to it): the
  // generated notes share a vocabulary of 64 words, so a word hits most of them and costs about
  // 25 ms, which would hold the index lock for more than a second of every second at 230
  // searches/s.
  SearchLoad(const Target& target, double per_second, std::size_t notes) {
    const int clients = per_second > 40 ? 8 : 1;
    const auto gap = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(clients / per_second));
    for (int c = 0; c < clients; ++c) {
      threads_.emplace_back([this, &target, gap, c, clients, notes] {
        std::optional<Connection> connection;
        auto due = Clock::now() + gap * c / clients;
        for (std::size_t i = 0; !stop_; ++i) {
          std::this_thread::sleep_until(due);
          due += gap;
          const auto sent = Clock::now();
          const std::size_t number = (i * 7919 + static_cast<std::size_t>(c) * 131) % notes;
          bool ok = false;
          try {
            if (!connection) connection.emplace(target);
            ok = connection->call(fmt::format(R"({{"op":"search","query":"{}","k":10}})", number)) == 200;
          } catch (const std::exception&) {
          }
          if (!ok) connection.reset();  // the next search connects again
          const double ms = ms_between(sent, Clock::now());
          std::lock_guard lock(mutex_);
          samples_.push_back({sent, ms});
          failures_ += ok ? 0 : 1;
        }
      });
    }
  }
  ~SearchLoad() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

  // Sorted latencies of the searches sent in [from, to), and how many failed in all.
  std::vector<double> between(Clock::time_point from, Clock::time_point to) {
    std::lock_guard lock(mutex_);
    std::vector<double> out;
    for (const auto& s : samples_) {
      if (s.sent >= from && s.sent < to) out.push_back(s.ms);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  int failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Sample> samples_;
  int failures_ = 0;
  std::vector<std::thread> threads_;
};

// What one side of the switch looks like in the index.
struct Side {
  std::size_t marked = 0;               // notes whose text holds the marker
  std::vector<std::string> present;     // paths that must be indexed
  std::vector<std::string> absent;      // paths that must not be
  std::vector<std::pair<std::string, std::string>> renames;  // (from, to), both of this switch
};

// Polls the index through a connection of its own until the side is reached (or 120 s pass).
struct Settled {
  double after_git_ms = -1;  // -1: not reached
  double longest_missing_ms = 0;  // the longest a renamed note was at neither path
};

Settled wait_for(const fs::path& index_path, const Side& side, Clock::time_point git_done) {
  auto db = qv::sqlite::Connection::open(index_path, qv::sqlite::OpenMode::read_only);
  if (!db) die(db.error().message());
  auto indexed = [&](const std::string& path) {
    auto st = db->prepare_cached("SELECT 1 FROM notes WHERE path = ?1");
    if (!st || !st->bind(path)) die("lookup");
    auto row = st->step();
    return row && *row;
  };
  auto marked = [&]() -> std::size_t {
    auto st = db->prepare_cached(
        "SELECT count(DISTINCT c.note_id) FROM chunks_fts JOIN chunks c ON c.chunk_id = chunks_fts.rowid "
        "WHERE chunks_fts MATCH ?1");
    if (!st || !st->bind(std::string(kMarker))) die("marker query");
    auto row = st->step();
    if (!row || !*row) return 0;
    return static_cast<std::size_t>(st->get<std::int64_t>(0).value_or(0));
  };
  Settled out;
  std::vector<std::optional<Clock::time_point>> missing_since(side.renames.size());
  const auto give_up = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < give_up) {
    const auto now = Clock::now();
    for (std::size_t i = 0; i < side.renames.size(); ++i) {
      const bool found = indexed(side.renames[i].first) || indexed(side.renames[i].second);
      if (!found && !missing_since[i]) missing_since[i] = now;
      if (found && missing_since[i]) {
        out.longest_missing_ms = std::max(out.longest_missing_ms, ms_between(*missing_since[i], now));
        missing_since[i].reset();
      }
    }
    const bool done = marked() == side.marked && std::all_of(side.present.begin(), side.present.end(), indexed) &&
                      std::none_of(side.absent.begin(), side.absent.end(), indexed);
    if (done) {
      out.after_git_ms = ms_between(git_done, now);
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (const auto& since : missing_since) {
    if (since) out.longest_missing_ms = std::max(out.longest_missing_ms, ms_between(*since, Clock::now()));
  }
  return out;
}

void switch_to(const char* name, const std::string& branch, const fs::path& root, const Side& side,
               SearchLoad& load) {
  const auto start = Clock::now();
  git(root, "checkout -q " + branch);
  const auto git_done = Clock::now();
  const Settled settled = wait_for(root / ".quillvane" / "index.sqlite", side, git_done);
  const auto end = settled.after_git_ms < 0 ? Clock::now() : git_done + std::chrono::milliseconds(static_cast<long>(settled.after_git_ms));
  // At least a second of searches, so that a quick switch still has a p95 worth the name.
  const auto searches = load.between(start, std::max(end, start + std::chrono::seconds(1)));
  const std::string last =
      settled.after_git_ms < 0 ? std::string("NOT REACHED in 120 s") : fmt::format("{:8.0f} ms", settled.after_git_ms);
  fmt::print("  {:<18} git {:5.0f} ms  last change searchable after git {}  renamed note missing at most {:6.0f} ms"
             "  searches {:5} p50 {:7.1f} ms  p95 {:7.1f} ms  max {:7.1f} ms\n",
             name, ms_between(start, git_done), last, settled.longest_missing_ms, searches.size(),
             percentile(searches, 0.5), percentile(searches, 0.95), searches.empty() ? 0.0 : searches.back());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t note_count = argc > 1 ? std::stoul(argv[1]) : 3000;
  const std::size_t rewritten = argc > 2 ? std::stoul(argv[2]) : 1000;
  const std::size_t renamed = argc > 3 ? std::stoul(argv[3]) : 50;
  const std::size_t deleted = argc > 4 ? std::stoul(argv[4]) : 50;
  if (rewritten + renamed + deleted > note_count) die("more changes than notes");

  std::string tmpl = (fs::temp_directory_path() / "qv-checkout-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) die("mkdtemp");
  const fs::path work = tmpl;
  auto made = qv::core::init_cortex(work / "cortex");
  if (!made) die(made.error().message());
  const fs::path root = *made;
  const auto notes = qv::bench::make_corpus(note_count);
  qv::bench::write_corpus(root, notes);

  // main: the corpus. changes: every k-th note changed, in turn rewritten, renamed or deleted.
  std::ofstream(root / ".gitignore") << ".quillvane/\n";
  git(root, "init -q -b main");
  git(root, "config user.name bench");
  git(root, "config user.email bench@127.0.0.1");
  git(root, "add -A");
  git(root, "commit -q -m corpus");
  git(root, "checkout -q -b changes");
  Side changes, back;
  const std::size_t step = note_count / (rewritten + renamed + deleted);
  std::size_t at = 0;
  std::string renames_script;
  for (std::size_t i = 0; i < rewritten + renamed + deleted; ++i, at += step) {
    const auto& note = notes[at];
    if (i < rewritten) {
      std::ofstream(root / note.path, std::ios::app) << fmt::format("\nRewritten on the branch: {} {}.\n", kMarker, i);
      back.present.push_back(note.path);
    } else if (i < rewritten + renamed) {
      const fs::path from = note.path;
      const std::string to = (from.parent_path() / (from.stem().string() + "-renamed.md")).string();
      fs::rename(root / from, root / to);
      changes.renames.emplace_back(note.path, to);
      back.renames.emplace_back(to, note.path);
    } else {
      fs::remove(root / note.path);
      changes.absent.push_back(note.path);
      back.present.push_back(note.path);
    }
  }
  changes.marked = rewritten;
  for (const auto& [from, to] : changes.renames) {
    changes.present.push_back(to);
    changes.absent.push_back(from);
    back.present.push_back(from);
    back.absent.push_back(to);
  }
  git(root, "add -A");
  git(root, "commit -q -m changes");
  git(root, "checkout -q main");

  auto engines = std::make_shared<qv::daemon::EngineOpener>(nullptr);
  auto started = qv::host::start(std::nullopt, qv::daemon::host_opener(engines), std::nullopt);
  if (!started) die(started.error());
  std::optional<qv::host::RunningHost> host(std::move(*started));
  const Target target{*qv::host::endpoint_port(host->endpoint()), "Bearer " + host->endpoint().token,
                      qv::host::percent_encode(root.string())};
  // The first request opens the engine (index, first sync, watcher): not part of the figures.
  if (Connection(target).call(R"({"op":"info"})") != 200) die("the host did not open the cortex");

  fmt::print("checkout: {} notes in git; the branch rewrites {}, renames {}, deletes {} (keyword search only)\n",
             note_count, rewritten, renamed, deleted);
  int failures = 0;
  for (const double rate : {8.0, 230.0}) {
    fmt::print("{:.0f} searches/s\n", rate);
    SearchLoad load(target, rate, note_count);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto quiet = load.between(Clock::now() - std::chrono::seconds(2), Clock::now());
    fmt::print("  {:<18} searches {:5} ({:.0f}/s)  p50 {:7.1f} ms  p95 {:7.1f} ms\n", "before", quiet.size(),
               static_cast<double>(quiet.size()) / 2, percentile(quiet, 0.5), percentile(quiet, 0.95));
    switch_to("to the branch", "changes", root, changes, load);
    switch_to("back", "main", root, back, load);
    failures += load.failures();
  }
  host.reset();
  engines.reset();  // and with it the watcher, before the folder goes
  std::error_code ignored;
  fs::remove_all(work, ignored);
  if (failures > 0) fmt::print("FAILED: {} searches failed\n", failures);
  return failures > 0 ? 1 : 0;
}
