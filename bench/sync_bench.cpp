// Sync throughput on two corpora: generated notes, and real documentation read from this machine
// (the Markdown and text documents of the front-end's npm packages, of deps/, of /usr/share/doc
// and of CMake's manual, long Markdown documents kept as a note per section: sizes from a line to
// a megabyte, every kind of heading, table and code, a vocabulary far wider than any
// generator's). For each: a cold full sync in-process, an unchanged re-sync, and the floor the
// cold sync is measured against (reading the same files and inserting their text into a bare FTS5
// table in one transaction); then the cold sync and the floor again with the whole process held
// to one CPU (the one it was on), so that the work per note shows apart from what the analysis
// threads add; and last the first sync the way a new agent session meets it: a real `mcp serve`
// that starts the shared host on the cold cortex, timed from its start until a tool call is
// answered from the synced index. That one is measured against the floor in pairs, each a floor
// run and then a session on a cortex whose index was removed: on a shared machine either can take
// half as long again from one run to the next, and one pair's ratio says little; the pairs'
// median is reported with their range.
//
//   sync_bench [notes=10000] [work folder=a fresh temporary folder] [quillvane program=this build's]
//
// The document folders can be named in QV_BENCH_DOCS (separated by ":"); the documentation corpus
// takes at most `notes` of their documents.
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/read_file.h"
#include "core/cortex.h"
#include "core/folders.h"
#include "core/index/index.h"
#include "core/index/sync.h"
#include "core/sqlite.h"
#include "corpus.h"
#include "percentile.h"
#include "e2e/support/serve_session.h"
#include "platform/memory.h"
#include "serve_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// User and system time of the whole process so far.
double cpu_seconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(use.ru_utime) + secs(use.ru_stime);
}

struct Run {
  double wall;
  double cpu;
};

template <typename F>
Run timed(F&& f) {
  const double cpu = cpu_seconds();
  const auto start = Clock::now();
  f();
  return {seconds_since(start), cpu_seconds() - cpu};
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "sync_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Run floor_run(const fs::path& root, const std::vector<qv::bench::CorpusNote>& notes, const fs::path& db_path) {
  auto db = qv::sqlite::Connection::open(db_path, qv::sqlite::OpenMode::read_write_create);
  if (!db) die(db.error().message());
  if (!db->execute_script("CREATE VIRTUAL TABLE f USING fts5(text, tokenize = 'porter unicode61');")) die("fts5 table");
  return timed([&] {
    if (!db->execute("BEGIN")) die("begin");
    for (const auto& n : notes) {
      auto text = qv::lib::read_file(root / n.path);
      if (!text) die(text.error().message);
      if (!db->execute_cached("INSERT INTO f (text) VALUES (?1)", *text)) die("insert");
    }
    if (!db->execute("COMMIT")) die("commit");
  });
}

// A session's first sync through the host it starts: the time from starting `mcp serve` until it
// answered initialize, and until a list_recent call is answered by the synced index (while the
// cortex is being indexed the call says so). A session that never answered says why instead.
struct HostRun {
  double initialized = 0;
  double synced = 0;
  std::optional<std::string> failure;  // the session's standard error when it did not answer
};

HostRun host_run(const std::string& program, const fs::path& work, const fs::path& cortex) {
  constexpr auto kLimit = std::chrono::minutes(5);
  const fs::path err_file = work / "serve.err";
  HostRun run;
  const auto start = Clock::now();
  auto session = qv::testing::ServeSession::start(
      program, {"mcp", "serve", "--cortex", cortex.string(), "--client", "bench"},
      qv::bench::serve_env(work, work / "data"), err_file);
  if (!session) die("couldn't start " + program);
  const bool answered = session->initialize(kLimit);
  run.initialized = seconds_since(start);
  if (!answered) {
    const std::string err = read_text(err_file);
    run.failure = err.empty() ? "(nothing on standard error)\n" : err;
  } else {
    for (;;) {
      const auto reply = session->call("list_recent", {{"k", 1}}, kLimit);
      if (!reply || !reply->contains("result")) die("list_recent failed: " + (reply ? reply->dump() : "no reply"));
      if (!reply->at("result").value("isError", false)) break;
      if (reply->dump().find("being indexed") == std::string::npos) die("list_recent failed: " + reply->dump());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.synced = seconds_since(start);
    if (read_text(err_file).find(" through the shared server") == std::string::npos)
      die("the session did not go through the host:\n" + read_text(err_file));
  }
  session->finish(std::chrono::seconds(10));
  qv::bench::stop_host(work / "data");
  return run;
}

// The floor and the session's first sync, measured one after the other.
struct Pair {
  Run floor;
  HostRun host;
};
constexpr int kPairs = 5;

struct Results {
  std::size_t count;
  std::uint64_t bytes;
  Run cold, warm, bare, cold1, bare1;
  int cpu;
  std::vector<Pair> pairs;
};

// Every measurement on one corpus, written below `work`.
Results measure(const std::vector<qv::bench::CorpusNote>& notes, const fs::path& work, const std::string& program) {
  Results r{notes.size()};
  auto root = qv::core::init_cortex(work / "cortex");
  if (!root) die(root.error().message());
  r.bytes = qv::bench::write_corpus(*root, notes);
  // Files a sync sees are normally older than its settle time; stamp them an hour back.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& n : notes) fs::last_write_time(*root / n.path, old);

  // The cortex with a fresh index file; `full_sync` gives the run of one sync.
  auto open_cortex = [&](const fs::path& index_path) {
    auto index = qv::index::open_writable(index_path);
    if (!index) die(index.error().message());
    return qv::Cortex::assemble({*root, qv::own(std::make_unique<qv::index::Index>(std::move(*index))), nullptr, {}});
  };
  auto full_sync = [](qv::Cortex& cortex) {
    return timed([&] {
      if (auto s = qv::sync(cortex); !s) die(s.error().message());
    });
  };
  auto floor = [&](const fs::path& db_path) { return floor_run(*root, notes, db_path); };

  {
    auto cortex = open_cortex(work / "in-process.sqlite");
    r.cold = full_sync(*cortex);
    // A cold sync returns while the indexes and terms it left out are made and its log is
    // copied on another thread; a re-sync started meanwhile counts that thread's work as its
    // own. The re-sync a session meets comes after it.
    cortex->lock_index()->log_trim.reset();
    r.warm = full_sync(*cortex);
  }
  r.bare = floor(work / "floor.sqlite");

  // The host opens the cortex's own index, which nothing has written yet: removed after each
  // session, whose host has ended by then.
  for (int k = 0; k < kPairs; ++k) {
    Pair pair{floor(work / fmt::format("floor-{}.sqlite", k)), host_run(program, work, *root)};
    const bool failed = pair.host.failure.has_value();
    r.pairs.push_back(std::move(pair));
    if (failed) break;
    for (const auto& e : fs::directory_iterator(qv::core::state_dir(*root)))
      if (e.path().filename().string().starts_with("index.sqlite")) fs::remove(e.path());
  }

  // Threads started from here on inherit the main thread's CPU set.
  cpu_set_t all;
  if (sched_getaffinity(0, sizeof all, &all) != 0) die("cannot read the process's CPU set");
  r.cpu = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(r.cpu, &one);
  if (r.cpu < 0 || sched_setaffinity(0, sizeof one, &one) != 0) die("cannot hold the process to one CPU");
  r.cold1 = full_sync(*open_cortex(work / "one-core.sqlite"));
  r.bare1 = floor(work / "floor-one-core.sqlite");
  if (sched_setaffinity(0, sizeof all, &all) != 0) die("cannot give the process its CPUs back");
  return r;
}

void report(std::string_view corpus, const Results& r) {
  const double n = static_cast<double>(r.count);
  auto line = [&](std::string_view what, const Run& run, std::string_view target) {
    fmt::print("  {:<30}{:8.3f} s  {:9.0f} notes/s  cpu {:6.3f} s{}\n", what, run.wall, n / run.wall, run.cpu, target);
  };
  fmt::print("{}: {} notes, {:.1f} MB\n", corpus, r.count, static_cast<double>(r.bytes) / 1e6);
  line("cold full sync", r.cold, "  (target >= 2600)");
  line("unchanged re-sync", r.warm, "  (target >= 20000)");
  line("floor (bare FTS5)", r.bare, "");
  fmt::print("  {:<30}{:8.2f} x  (target <= 3)\n", "cold / floor", r.cold.wall / r.bare.wall);
  line(fmt::format("cold full sync, cpu {}", r.cpu), r.cold1, "");
  line(fmt::format("floor, cpu {}", r.cpu), r.bare1, "");
  fmt::print("  {:<30}{:8.2f} x\n", "one cpu: cold / floor", r.cold1.wall / r.bare1.wall);
  if (const auto& last = r.pairs.back().host; last.failure) {
    fmt::print("  {:<30}{:8.3f} s  no answer:\n{}", "through serve: initialize", last.initialized, *last.failure);
    return;
  }
  auto median = [](std::vector<double> xs) { return qv::bench::percentile(std::move(xs), 0.5); };
  std::vector<double> initialized, synced, floors, ratios;
  for (const auto& p : r.pairs) {
    initialized.push_back(p.host.initialized);
    synced.push_back(p.host.synced);
    floors.push_back(p.floor.wall);
    ratios.push_back(p.floor.wall / p.host.synced);
  }
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  fmt::print("  {:<30}{:8.3f} s  (target <= 1)\n", "through serve: initialize", median(initialized));
  fmt::print("  {:<30}{:8.3f} s  {:9.0f} notes/s  (median of {})\n", "through serve: first sync", median(synced),
             n / median(synced), r.pairs.size());
  fmt::print("  {:<30}{:8.3f} s  {:9.0f} notes/s  (the floor beside each)\n", "floor, in the pairs", median(floors),
             n / median(floors));
  fmt::print("  {:<30}{:8.2f} x  (target >= 0.8; pairs {:.2f} to {:.2f})\n", "through serve: rate / floor's",
             median(ratios), *low, *high);
}

}  // namespace

int main(int argc, char** argv) {
  // As the program does: the allocator's settings decide how SQLite's larger blocks cost.
  qv::platform::return_large_blocks_at_once();
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 10000;
  fs::path work;
  if (argc > 2) {
    work = argv[2];
  } else {
    std::string tmpl = (fs::temp_directory_path() / "qv-sync-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) die("mkdtemp");
    work = tmpl;
  }
  const std::string program = argc > 3 ? argv[3] : std::string(QV_BINARY_DIR) + "/quillvane";

  const auto docs = qv::bench::read_doc_corpus(qv::bench::doc_folders(QV_SOURCE_DIR), count);
  if (docs.empty()) die("no documents in the document folders");
  const Results generated = measure(qv::bench::make_corpus(count), work / "generated", program);
  const Results documents = measure(docs, work / "documents", program);
  fmt::print("in {}\n", work.string());
  report("generated notes", generated);
  report("documentation", documents);
  if (argc <= 2) fs::remove_all(work);
  return 0;
}
