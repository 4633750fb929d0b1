// Sync throughput: a cold full sync of a generated cortex, an unchanged re-sync, and the floor
// the cold sync is measured against (reading the same files and inserting their text into a
// bare FTS5 table in one transaction). The cold sync and the floor run twice: as the process
// finds the machine, and with the whole process held to one CPU (the one it was on), so that the
// work per note shows apart from what the analysis threads add.
//
//   sync_bench [notes=10000] [work folder=a fresh temporary folder]
#include <sched.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "base/read_file.h"
#include "core/cortex.h"
#include "core/folders.h"
#include "core/index/index.h"
#include "core/index/sync.h"
#include "core/sqlite.h"
#include "corpus.h"

namespace {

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

Run floor_run(const std::filesystem::path& root, const std::vector<qv::bench::CorpusNote>& notes,
              const std::filesystem::path& db_path) {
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

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 10000;
  std::filesystem::path work;
  if (argc > 2) {
    work = argv[2];
  } else {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv-sync-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) die("mkdtemp");
    work = tmpl;
  }
  const auto notes = qv::bench::make_corpus(count);
  auto root = qv::core::init_cortex(work / "cortex");
  if (!root) die(root.error().message());
  const auto bytes = qv::bench::write_corpus(*root, notes);
  // Files a sync sees are normally older than its settle time; stamp them an hour back.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& n : notes) std::filesystem::last_write_time(*root / n.path, old);

  // The cortex with a fresh index file; `full_sync` gives the run of one sync.
  auto open_cortex = [&](const std::filesystem::path& index_path) {
    auto index = qv::index::open_writable(index_path);
    if (!index) die(index.error().message());
    return qv::Cortex::assemble({*root, qv::own(std::make_unique<qv::index::Index>(std::move(*index))), nullptr, {}});
  };
  auto full_sync = [](qv::Cortex& cortex) {
    return timed([&] {
      if (auto s = qv::sync(cortex); !s) die(s.error().message());
    });
  };
  auto floor = [&](const std::filesystem::path& db_path) { return floor_run(*root, notes, db_path); };

  Run cold{}, warm{};
  {
    auto cortex = open_cortex(*root / ".quillvane" / "index.sqlite");
    cold = full_sync(*cortex);
    warm = full_sync(*cortex);
  }
  const Run bare = floor(work / "floor.sqlite");

  // Threads started from here on inherit the main thread's CPU set.
  const int cpu = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (cpu < 0 || sched_setaffinity(0, sizeof one, &one) != 0) die("cannot hold the process to one CPU");
  const Run cold1 = full_sync(*open_cortex(work / "one-core.sqlite"));
  const Run bare1 = floor(work / "floor-one-core.sqlite");

  auto line = [&](std::string_view what, const Run& r, std::string_view target) {
    fmt::print("{:<26}{:8.3f} s  {:9.0f} notes/s  cpu {:6.3f} s{}\n", what, r.wall, count / r.wall, r.cpu, target);
  };
  fmt::print("corpus                    {} notes, {:.1f} MB, in {}\n", count, static_cast<double>(bytes) / 1e6, work.string());
  line("cold full sync", cold, "  (target >= 2600)");
  line("unchanged re-sync", warm, "  (target >= 20000)");
  line("floor (bare FTS5)", bare, "");
  fmt::print("{:<26}{:8.2f} x  (target <= 3)\n", "cold / floor", cold.wall / bare.wall);
  line(fmt::format("cold full sync, cpu {}", cpu), cold1, "  (target >= 2600)");
  line(fmt::format("floor, cpu {}", cpu), bare1, "");
  fmt::print("{:<26}{:8.2f} x  (target <= 3)\n", "one cpu: cold / floor", cold1.wall / bare1.wall);
  if (argc <= 2) std::filesystem::remove_all(work);
  return 0;
}
