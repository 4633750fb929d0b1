// Search latency over a generated cortex of 10,000 notes: keyword search (index::search without a
// query vector) for a fixed set of queries, a bare FTS5 MATCH ordered by bm25 on the same words in
// the same run as the yardstick, and hybrid search with a deterministic word-hashing embedder.
// With --save FILE it writes every query's ordered results (path, score, relevance, heading,
// snippet) to FILE; with --compare FILE it checks them against such a file and fails on the
// first difference, so a change to search can show that it leaves the rankings as they were.
//
//   build/bench/search_bench [notes] [runs per query] [--save FILE | --compare FILE]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "core/index/index.h"
#include "core/index/indexing.h"
#include "core/index/vector_store.h"
#include "core/query/hybrid.h"
#include "core/query/search.h"
#include "core/query/terms.h"
#include "corpus.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const qv::CoreError& e) {
  std::fprintf(stderr, "search_bench: %s\n", e.message().c_str());
  std::exit(1);
}

template <typename T>
T check(qv::Result<T> r) {
  if (!r) die(r.error());
  return std::move(*r);
}
void check(qv::Status s) {
  if (!s) die(s.error());
}

// ---- The corpus: notes of a Zipf-like vocabulary, with headings, tags, folders and statuses. ----

std::vector<std::string> vocabulary() {
  static const char* roots[] = {"cache",  "retry",   "queue",   "index",  "vector", "search", "deploy", "config",
                                "schema", "migrate", "token",   "lease",  "worker", "thread", "socket", "buffer",
                                "parser", "render",  "latency", "budget", "policy", "backup", "commit", "branch",
                                "review", "metric",  "tracing", "alert",  "shard",  "replica"};
  static const char* suffixes[] = {"", "s", "ing", "er", "ed", "ion", "al", "ly"};
  std::vector<std::string> words;
  for (const char* r : roots) {
    for (const char* s : suffixes) words.push_back(std::string(r) + s);
  }
  for (int i = 0; i < 1500; ++i) words.push_back(fmt::format("w{}x{}", i % 97, i));
  return words;
}

struct CorpusNote {
  std::string path;
  std::string text;
};

std::vector<CorpusNote> make_corpus(int n) {
  const auto words = vocabulary();
  std::mt19937 rng(42);
  // Zipf-like: the early words of the list are much more frequent.
  std::vector<double> weights;
  for (std::size_t i = 0; i < words.size(); ++i) weights.push_back(1.0 / static_cast<double>(i + 1));
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  std::uniform_int_distribution<int> length(60, 360);
  std::uniform_int_distribution<int> tag_pick(0, 49);
  const char* folders[] = {"memory", "decisions", "facts", "notes"};
  std::vector<CorpusNote> notes;
  for (int i = 0; i < n; ++i) {
    const std::string folder = folders[i % 4];
    CorpusNote note;
    note.path = fmt::format("{}/note-{:05}.md", folder, i);
    std::string status;
    if (folder == "decisions") status = i % 12 == 1 ? "superseded" : "accepted";
    if (folder == "facts") status = i % 20 == 2 ? "retired" : "valid";
    note.text = fmt::format("---\nid: n{:05}\n", i);
    note.text += fmt::format("title: {} {} {}\n", words[pick(rng)], words[pick(rng)], i);
    if (!status.empty()) note.text += fmt::format("status: {}\n", status);
    if (folder == "facts") note.text += "verified: 2026-11-01\n";
    note.text += fmt::format("tags: [t{}, t{}]\n", tag_pick(rng), tag_pick(rng));
    if (folder == "decisions" && i >= 8) note.text += fmt::format("supersedes: n{:05}\n", i - 4);
    note.text += "---\n";
    const int len = length(rng);
    for (int w = 0; w < len; ++w) {
      if (w % 90 == 0) note.text += fmt::format("\n## {} {}\n\n", words[pick(rng)], words[pick(rng)]);
      note.text += words[pick(rng)];
      note.text += w % 15 == 14 ? ".\n" : " ";
    }
    notes.push_back(std::move(note));
  }
  return notes;
}


// ---- Timing. ----

struct Stats {
  double p50_ms;
  double p95_ms;
};

Stats stats(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))]; };
  return {at(0.50), at(0.95)};
}

template <typename F>
std::vector<double> time_runs(int runs, F&& f) {
  for (int i = 0; i < 3; ++i) f();  // warm the statement and page caches
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return ms;
}

void row(const char* name, const std::vector<double>& ms) {
  const Stats s = stats(ms);
  std::printf("  %-34s p50 %8.3f ms   p95 %8.3f ms\n", name, s.p50_ms, s.p95_ms);
}

// The ordered results of one search, one line per hit.
void describe(std::ostream& out, std::string_view label, const std::vector<qv::SearchHit>& hits) {
  out << label << '\n';
  for (const qv::SearchHit& h : hits) {
    out << fmt::format("  {} {:.17g} {:.17g} [{}] {}\n", h.path, h.score, h.relevance, h.heading_path, h.snippet);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string save;
  std::string compare;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--save" || args[i] == "--compare") {
      (args[i] == "--save" ? save : compare) = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      --i;
    }
  }
  const int n = !args.empty() ? std::atoi(args[0].c_str()) : 10000;
  const int runs = args.size() > 1 ? std::atoi(args[1].c_str()) : 50;
  std::ostringstream results;
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("qv-search-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  auto index = check(qv::index::open_writable(dir / "index.sqlite"));

  auto t0 = Clock::now();
  {
    const auto corpus = make_corpus(n);
    auto batch = check(qv::index::Batch::begin(index));
    for (const CorpusNote& note : corpus) check(qv::index::index_note(index, note.path, note.text));
    check(batch.commit());
  }
  std::int64_t chunks = 0;
  {
    auto st = check(index.db().prepare("SELECT count(*) FROM chunks"));
    check(st.step());
    chunks = check(st.get<std::int64_t>(0));
  }
  std::printf("corpus: %d notes, %lld chunks, indexed in %.1f s\n", n, static_cast<long long>(chunks),
              std::chrono::duration<double>(Clock::now() - t0).count());

  struct Query {
    const char* kind;
    const char* text;
  };
  const Query queries[] = {
      {"words", "cache eviction"},
      {"words", "retry budget for the worker queue"},
      {"words", "deploying schema migrations"},
      {"words", "w3x100 latency"},
      {"phrase", "\"vector search\" index"},
      {"phrase", "\"commit branch\""},
      {"filter", "cache tag:t3"},
      {"filter", "deploy is:decision"},
      {"filter", "latency -in:memory status:valid"},
      {"filter-only", "#t7"},
      {"filter-only", "type:fact status:valid"},
  };

  std::vector<double> keyword_all;
  std::vector<double> fts_all;
  std::printf("\nkeyword search (index::search, no vector) vs bare FTS5 (MATCH ... ORDER BY bm25 LIMIT 50)\n");
  for (const Query& q : queries) {
    qv::SearchQuery sq;
    sq.query = q.text;
    describe(results, fmt::format("keyword {}", q.text), check(qv::index::search(index, sq, std::nullopt, {})));
    const auto keyword = time_runs(runs, [&] { check(qv::index::search(index, sq, std::nullopt, {})); });
    keyword_all.insert(keyword_all.end(), keyword.begin(), keyword.end());
    row(fmt::format("{} {}", q.kind, q.text).c_str(), keyword);
    const std::string words = qv::query::embedding_text(q.text);
    const std::string fts = qv::index::plan_keywords(words).fts_query;
    if (fts.empty()) continue;
    auto bare = check(index.db().prepare_cached(
        "SELECT rowid FROM chunks_fts WHERE chunks_fts MATCH ?1 ORDER BY bm25(chunks_fts, 1.0, 3.0, 1.5) LIMIT 50"));
    const auto fts_ms = time_runs(runs, [&] {
      bare.reset();
      check(bare.bind(fts));
      while (check(bare.step())) {
      }
    });
    fts_all.insert(fts_all.end(), fts_ms.begin(), fts_ms.end());
    row("  bare FTS5 on the same words", fts_ms);
  }
  std::printf("\nall queries:\n");
  row("keyword search", keyword_all);
  row("bare FTS5 (queries with words)", fts_all);
  const double ratio = stats(keyword_all).p95_ms / stats(fts_all).p95_ms;
  std::printf("  keyword p95 / bare FTS5 p95 = %.2f (target <= 2)\n", ratio);

  // Hybrid: every chunk embedded by the test embedder, the query vector alongside the keywords.
  t0 = Clock::now();
  check(qv::index::reset_embeddings_for_model(index, "bench-words-768"));
  std::optional<std::int64_t> after;
  while (true) {
    const auto pending = check(qv::index::chunks_without_vectors(index, after, 512));
    if (pending.empty()) break;
    std::vector<std::pair<std::int64_t, std::vector<float>>> vectors;
    for (const auto& [id, text] : pending) vectors.emplace_back(id, qv::bench::embed_words(text));
    check(qv::index::store_chunk_vectors(index, vectors));
    after = pending.back().first;
  }
  std::printf("\nhybrid search (test embedder, 768 dimensions; vectors stored in %.1f s)\n",
              std::chrono::duration<double>(Clock::now() - t0).count());
  std::vector<double> hybrid_all;
  for (const Query& q : queries) {
    qv::SearchQuery sq;
    sq.query = q.text;
    const std::string text = qv::query::embedding_text(q.text);
    if (text.empty()) continue;
    const std::vector<float> vector = qv::bench::embed_words(text);
    describe(results, fmt::format("hybrid {}", q.text), check(qv::index::search(index, sq, vector, {})));
    const auto ms = time_runs(runs, [&] { check(qv::index::search(index, sq, vector, {})); });
    hybrid_all.insert(hybrid_all.end(), ms.begin(), ms.end());
    row(fmt::format("{} {}", q.kind, q.text).c_str(), ms);
  }
  std::printf("\nall queries:\n");
  row("hybrid search", hybrid_all);

  std::error_code ec;
  if (!std::getenv("QV_BENCH_KEEP")) std::filesystem::remove_all(dir, ec);
  if (!save.empty()) {
    std::ofstream(save) << results.str();
    std::printf("\nresults saved to %s\n", save.c_str());
  }
  if (!compare.empty()) {
    std::ifstream in(compare);
    std::stringstream before;
    before << in.rdbuf();
    std::istringstream a(before.str()), b(results.str());
    std::string was, now;
    for (int line = 1;; ++line) {
      const bool more_was = static_cast<bool>(std::getline(a, was));
      const bool more_now = static_cast<bool>(std::getline(b, now));
      if (!more_was && !more_now) break;
      if (more_was && more_now && was == now) continue;
      if (!more_was) was = "(no more lines)";
      if (!more_now) now = "(no more lines)";
      std::printf("\nresults differ from %s at line %d:\n  was: %s\n  now: %s\n", compare.c_str(), line, was.c_str(), now.c_str());
      return 1;
    }
    std::printf("\nresults identical to %s\n", compare.c_str());
  }
  return 0;
}
