// Sync throughput: a cold full sync of a generated cortex, an unchanged re-sync, and the floor
// the cold sync is measured against (reading the same files and inserting their text into a
// bare FTS5 table in one transaction).
//
//   sync_bench [notes=10000] [work folder=a fresh temporary folder]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "core/cortex.h"
#include "core/folders.h"
#include "core/index/index.h"
#include "core/index/sync.h"
#include "core/read_file.h"
#include "core/sqlite.h"
#include "corpus.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "sync_bench: %s\n", what.c_str());
  std::exit(1);
}

double floor_seconds(const std::filesystem::path& root, const std::vector<qv::bench::CorpusNote>& notes,
                     const std::filesystem::path& db_path) {
  auto db = qv::sqlite::Connection::open(db_path, qv::sqlite::OpenMode::read_write_create);
  if (!db) die(db.error().message());
  if (!db->execute_script("CREATE VIRTUAL TABLE f USING fts5(text, tokenize = 'porter unicode61');")) die("fts5 table");
  const auto start = Clock::now();
  if (!db->execute("BEGIN")) die("begin");
  for (const auto& n : notes) {
    auto text = qv::lib::read_file(root / n.path);
    if (!text) die(text.error().message);
    if (!db->execute_cached("INSERT INTO f (text) VALUES (?1)", *text)) die("insert");
  }
  if (!db->execute("COMMIT")) die("commit");
  return seconds_since(start);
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

  auto index = qv::index::open_writable(*root / ".quillvane" / "index.sqlite");
  if (!index) die(index.error().message());
  auto cortex = qv::Cortex::assemble({*root, qv::own(std::make_unique<qv::index::Index>(std::move(*index))), nullptr, {}});

  auto start = Clock::now();
  if (auto s = qv::sync(*cortex); !s) die(s.error().message());
  const double cold = seconds_since(start);
  start = Clock::now();
  if (auto s = qv::sync(*cortex); !s) die(s.error().message());
  const double warm = seconds_since(start);
  const double bare = floor_seconds(*root, notes, work / "floor.sqlite");

  fmt::print("corpus            {} notes, {:.1f} MB, in {}\n", count, static_cast<double>(bytes) / 1e6, work.string());
  fmt::print("cold full sync    {:8.3f} s  {:9.0f} notes/s  (target >= 2600)\n", cold, count / cold);
  fmt::print("unchanged re-sync {:8.3f} s  {:9.0f} notes/s  (target >= 20000)\n", warm, count / warm);
  fmt::print("floor (bare FTS5) {:8.3f} s  {:9.0f} notes/s\n", bare, count / bare);
  fmt::print("cold / floor      {:8.2f} x  (target <= 3)\n", cold / bare);
  if (argc <= 2) std::filesystem::remove_all(work);
  return 0;
}
