// The nasty corpus (nasty_corpus.h): each shape written through write_memory into a cortex of
// ordinary notes (each shape beside the ones before it) and then searched for its own words and
// for ordinary words, keyword-only and hybrid (a word-hashing test embedder, every chunk
// embedded). Prints, per shape, the write time and the p95 and worst search time over all its
// queries; the first row is the ordinary notes alone.
//
//   nasty_bench [ordinary notes=2000] [runs per query=20] [shrink=1: every size divided by it]
//               [only the shapes whose name holds this text]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/access.h"
#include "core/cortex.h"
#include "core/folders.h"
#include "core/index/index.h"
#include "core/index/sync.h"
#include "core/index/vector_store.h"
#include "core/ops/ops_memory.h"
#include "core/query/search.h"
#include "core/query/terms.h"
#include "corpus.h"
#include "nasty_corpus.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "nasty_bench: %s\n", what.c_str());
  std::exit(1);
}

template <typename T>
T check(qv::Result<T> r) {
  if (!r) die(r.error().message());
  return std::move(*r);
}
void check(qv::Status s) {
  if (!s) die(s.error().message());
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}


void embed_all(qv::Cortex& cortex) {
  auto guard = cortex.lock_index();
  std::optional<std::int64_t> after;
  while (true) {
    const auto pending = check(qv::index::chunks_without_vectors(*guard, after, 512));
    if (pending.empty()) break;
    std::vector<std::pair<std::int64_t, std::vector<float>>> vectors;
    for (const auto& [id, text] : pending) vectors.emplace_back(id, qv::bench::embed_words(text.substr(0, 4096)));
    check(qv::index::store_chunk_vectors(*guard, vectors));
    after = pending.back().first;
  }
}

struct Times {
  std::vector<double> ms;
  double p95() const {
    auto s = ms;
    std::sort(s.begin(), s.end());
    return s[std::min(s.size() - 1, static_cast<std::size_t>(0.95 * static_cast<double>(s.size())))];
  }
  double worst() const { return *std::max_element(ms.begin(), ms.end()); }
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t ordinary = argc > 1 ? std::stoul(argv[1]) : 2000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  const std::size_t shrink = argc > 3 ? std::stoul(argv[3]) : 1;
  const std::string only = argc > 4 ? argv[4] : "";
  std::string tmpl = (std::filesystem::temp_directory_path() / "qv-nasty-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) die("mkdtemp");
  const std::filesystem::path work = tmpl;
  auto root = check(qv::core::init_cortex(work / "cortex"));
  qv::bench::write_corpus(root, qv::bench::make_corpus(ordinary));
  auto index = check(qv::index::open_writable(root / ".quillvane" / "index.sqlite"));
  auto cortex = qv::Cortex::assemble({root, qv::own(std::make_unique<qv::index::Index>(std::move(index))), nullptr, {}});
  check(qv::sync(*cortex));
  fmt::print("cortex: {} ordinary notes in {}\n", ordinary, root.string());

  const auto agent = qv::Actor::agent("bench");
  const std::vector<std::string> ordinary_queries = {"deploy", "retry queue", "cache"};
  // Each query once untimed (statements, pages and the vector cache warm), then `runs` times.
  auto timed = [&](const std::vector<std::string>& queries, bool hybrid) {
    Times times;
    for (const std::string& q : queries) {
      qv::SearchQuery sq;
      sq.query = q;
      const std::vector<float> vector = qv::bench::embed_words(q);
      for (int r = -1; r < runs; ++r) {
        const auto t = Clock::now();
        if (hybrid) {
          auto guard = cortex->lock_index();
          check(qv::index::search(*guard, sq, vector, {}));
        } else {
          check(qv::ops::search(*cortex, sq));
        }
        if (r >= 0) times.ms.push_back(ms_since(t));
      }
    }
    return times;
  };
  auto row = [&](std::string_view name, std::string write, const std::vector<std::string>& queries) {
    const Times keyword = timed(queries, false);
    embed_all(*cortex);
    const Times hybrid = timed(queries, true);
    fmt::print("{:<34}{:>10}  {:>11.1f} ms{:>11.1f} ms  {:>11.1f} ms{:>11.1f} ms\n", name, write, keyword.p95(),
               keyword.worst(), hybrid.p95(), hybrid.worst());
    std::fflush(stdout);
  };
  fmt::print("\n{:<34}{:>10}  {:>14}{:>14}  {:>14}{:>14}\n", "shape", "write ms", "keyword p95", "worst",
             "hybrid p95", "worst");
  row("(ordinary notes only)", "", ordinary_queries);
  for (const qv::bench::NastyNote& shape : qv::bench::nasty_corpus(shrink)) {
    if (shape.name.find(only) == std::string::npos) continue;
    qv::NewMemory memory;
    memory.title = shape.title;
    memory.content = shape.content;
    memory.tags = shape.tags;
    const auto start = Clock::now();
    check(qv::write_memory(*cortex, agent, memory));
    const double write_ms = ms_since(start);
    std::vector<std::string> queries = shape.queries;
    queries.insert(queries.end(), ordinary_queries.begin(), ordinary_queries.end());
    row(shape.name, fmt::format("{:.1f}", write_ms), queries);
  }
  if (!std::getenv("QV_BENCH_KEEP")) std::filesystem::remove_all(work);
  return 0;
}
