// Search latency on a cortex of real documentation (the sync benchmark's corpus: the Markdown and
// text documents of the front-end's npm packages, of deps/, of /usr/share/doc and of CMake's
// manual, long Markdown documents kept as a note per section), or of generated notes, with a
// fixed set of queries drawn from its words (bench/search_queries.h). In one run:
//   - the floor: a bare FTS5 MATCH ordered by bm25 on the same words;
//   - keyword search in process (index::search without a query vector), one call straight after
//     another and each after 1 ms idle, as a call through `mcp serve` reaches the host;
//   - the search_memory tool in process (the search and its JSON reply);
//   - search_memory through a real `mcp serve` and the shared host it starts, which first syncs
//     the cold cortex, each call timed until its answer has arrived whole (the bench's own
//     reading of the answer as JSON shown apart); with the host's resident memory at its most
//     during that sync, after it and those searches, and that of an idle host;
//   - hybrid search with a deterministic word-hashing embedder;
//   - known-answer queries (the titles of 200 notes that no other note shares) timed the same
//     ways, with how often the note each was written for is found (recall@10, MRR).
// With --save FILE it writes every query's ordered results (path, score, relevance, heading,
// snippet: keyword through the tool, then hybrid) to FILE; with --compare FILE it checks them
// against such a file (scores to 1e-9) and fails on the first difference, so a change to search
// can show that it leaves the results as they were. The answers through `mcp serve` must be the
// tool's own, always.
//
//   search_bench [notes=10000] [runs per query=5] [--generated] [--queries N=400]
//                [--save FILE | --compare FILE] [--work DIR] [--no-serve]
//
// The document folders can be named in QV_BENCH_DOCS (separated by ":"); QV_BENCH_PROGRAM names
// the program `mcp serve` runs (this build's by default). --work keeps the cortex
// in DIR and, when DIR already holds one, searches it without writing or syncing it again.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "agents/host/endpoint.h"
#include "agents/tools/memory_server.h"
#include "core/cortex.h"
#include "core/folders.h"
#include "core/index/index.h"
#include "core/index/sync.h"
#include "core/index/vector_store.h"
#include "core/query/hybrid.h"
#include "core/query/search.h"
#include "core/query/terms.h"
#include "core/usage.h"
#include "mcp/json_reader.h"
#include "corpus.h"
#include "e2e/support/serve_session.h"
#include "platform/memory.h"
#include "search_queries.h"
#include "serve_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "search_bench: %s\n", what.c_str());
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

// ---- Timing. ----

struct Stats {
  double p50_ms;
  double p95_ms;
};

// A call through `mcp serve` finds the host's thread after a wait of about this long (the hop
// there and back): the same search in process after it shows what a CPU that has idled costs.
constexpr std::chrono::microseconds IDLE_BEFORE_CALL{1000};

Stats stats(std::vector<double> ms) {
  if (ms.empty()) return {0, 0};
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))]; };
  return {at(0.50), at(0.95)};
}

// `runs` timings of f, after one untimed call that warms the statement and page caches; each
// after `idle` without work, as a call through `mcp serve` comes after the thread has waited.
// An f that returns a time ends its timing there: a call through `mcp serve` ends when its
// answer has arrived whole, and reading it as JSON is the client's own work.
template <typename F>
void time_runs(std::vector<double>& into, int runs, F&& f, std::chrono::microseconds idle = {}) {
  f();
  for (int i = 0; i < runs; ++i) {
    if (idle.count() > 0) std::this_thread::sleep_for(idle);
    const auto start = Clock::now();
    Clock::time_point end;
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      f();
      end = Clock::now();
    } else {
      end = f();
    }
    into.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
}

void row(std::string_view name, const std::vector<double>& ms, std::string_view note = "") {
  const Stats s = stats(ms);
  fmt::print("  {:<44} p50 {:8.3f} ms   p95 {:8.3f} ms{}\n", name, s.p50_ms, s.p95_ms, note);
}

// ---- The host's memory. ----

// `field` of /proc/<pid>/status in MB: "VmRSS" (resident now) or "VmHWM" (the most it has been).
double status_mb(std::uint32_t pid, std::string_view field = "VmRSS") {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
  }
  return -1;
}

// What the host holds resident: its own memory (the allocator's and SQLite's) and the program
// and library files mapped, which other processes running them share.
struct Resident {
  double mb = 0, own_mb = 0, files_mb = 0;
};
Resident resident(std::uint32_t pid) {
  return {status_mb(pid), status_mb(pid, "RssAnon"), status_mb(pid, "RssFile") + status_mb(pid, "RssShmem")};
}

std::uint32_t host_pid(const fs::path& data) {
  auto endpoint = qv::host::read_endpoint(data);
  if (!endpoint) die("no server.json in " + data.string());
  return endpoint->pid;
}

// ---- Through `mcp serve` and the host. ----

struct ServeRun {
  double synced_s = 0;
  double rss_sync_peak = 0;
  Resident searched, settled, idle;
  std::vector<double> ms, known_ms;  // the query set's, the known-answer queries'
  std::vector<double> read_ms, known_read_ms;  // the bench's own reading of each answer as JSON
  std::vector<std::string> replies;  // the hits JSON of each query's first answer
};

// The program `mcp serve` runs: QV_BENCH_PROGRAM, else this build's.
std::string program() {
  const char* named = std::getenv("QV_BENCH_PROGRAM");
  return named ? named : std::string(QV_BINARY_DIR) + "/quillvane";
}

std::optional<qv::testing::ServeSession> start_session(const fs::path& work, const fs::path& data, const fs::path& cortex) {
  fs::create_directories(work);
  auto session = qv::testing::ServeSession::start(
      program(), {"mcp", "serve", "--cortex", cortex.string(), "--client", "bench"}, qv::bench::serve_env(work, data),
      work / "serve.err");
  if (!session || !session->initialize(std::chrono::minutes(1))) die("mcp serve did not answer initialize");
  return session;
}

std::string call_text(qv::testing::ServeSession& session, const std::string& tool, const nlohmann::json& args) {
  const auto reply = session.call(tool, args, std::chrono::minutes(5));
  if (!reply || !reply->contains("result")) die(tool + " failed: " + (reply ? reply->dump() : "no reply"));
  const auto& result = reply->at("result");
  const std::string text = result.at("content").at(0).at("text").get<std::string>();
  if (result.value("isError", false)) return "ERROR " + text;
  return text;
}

ServeRun serve_run(const fs::path& work, const fs::path& cortex, const std::vector<qv::bench::SearchCase>& queries,
                   const std::vector<qv::bench::KnownAnswer>& known, int runs) {
  ServeRun run;
  {
    // An idle host: started for an empty cortex, one call answered, then quiet for two ticks.
    const fs::path empty = check(qv::core::init_cortex(work / "empty"));
    auto session = start_session(work / "idle", work / "idle/data", empty);
    call_text(*session, "list_recent", {{"k", 1}});
    std::this_thread::sleep_for(std::chrono::seconds(5));
    run.idle = resident(host_pid(work / "idle/data"));
    session->finish(std::chrono::seconds(10));
    qv::bench::stop_host(work / "idle/data");
  }
  const fs::path data = work / "data";
  const auto start = Clock::now();
  auto session = start_session(work, data, cortex);
  while (call_text(*session, "list_recent", {{"k", 1}}).starts_with("ERROR")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.synced_s = std::chrono::duration<double>(Clock::now() - start).count();
  const std::uint32_t pid = host_pid(data);
  // The sync gives its memory back just after it lets the calls through: its peak is what it took.
  run.rss_sync_peak = status_mb(pid, "VmHWM");
  // A call, timed to its answer's arrival; the time the bench then takes to read it is kept apart.
  const auto call = [&](const nlohmann::json& args, std::vector<double>& read_ms) {
    return [&session, &args, &read_ms] {
      call_text(*session, "search_memory", args);
      read_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - session->answered_at()).count());
      return session->answered_at();
    };
  };
  for (const auto& q : queries) {
    const nlohmann::json args = {{"query", q.query}};
    run.replies.push_back(call_text(*session, "search_memory", args));
    time_runs(run.ms, runs, call(args, run.read_ms));
  }
  for (const auto& q : known) {
    const nlohmann::json args = {{"query", q.query}};
    time_runs(run.known_ms, runs, call(args, run.known_read_ms));
  }
  run.searched = resident(pid);
  // The host gives memory back at its first tick (every 2 s) that finds it idle.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  run.settled = resident(pid);
  session->finish(std::chrono::seconds(10));
  qv::bench::stop_host(data);
  return run;
}

std::string hits_text(const qv::server::ToolOutcome& outcome) {
  if (!outcome) die("search_memory: " + outcome.error().message);
  return (outcome->is_error ? "ERROR " : "") + outcome->text;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program does: the allocator's settings decide how SQLite's larger blocks cost.
  qv::platform::return_large_blocks_at_once();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string save, compare, work_arg;
  bool generated = false, serve = true;
  std::size_t query_count = 400;
  for (std::size_t i = 0; i < args.size();) {
    const std::string& a = args[i];
    const bool valued = a == "--save" || a == "--compare" || a == "--work" || a == "--queries";
    if (valued && i + 1 < args.size()) {
      const std::string value = args[i + 1];
      if (a == "--save") save = value;
      if (a == "--compare") compare = value;
      if (a == "--work") work_arg = value;
      if (a == "--queries") query_count = std::stoul(value);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else if (a == "--generated" || a == "--no-serve") {
      (a == "--generated" ? generated : serve) = a == "--generated";
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  const std::size_t n = !args.empty() ? std::stoul(args[0]) : 10000;
  const int runs = args.size() > 1 ? std::stoi(args[1]) : 5;

  fs::path work = work_arg;
  if (work.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "qv-search-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) die("mkdtemp");
    work = tmpl;
  }
  const auto notes = generated ? qv::bench::make_corpus(n)
                               : qv::bench::read_doc_corpus(qv::bench::doc_folders(QV_SOURCE_DIR), n);
  if (notes.empty()) die("no notes");
  const auto queries = qv::bench::search_queries(notes, query_count);
  const auto known = qv::bench::known_answer_queries(notes, 200);
  const fs::path cortex_dir = work / "cortex";
  const bool fresh = !fs::exists(cortex_dir / ".quillvane/index.sqlite");
  std::uint64_t bytes = 0;
  if (fresh) {
    const fs::path root = check(qv::core::init_cortex(cortex_dir));
    bytes = qv::bench::write_corpus(root, notes);
    // Files a sync sees are normally older than its settle time; stamp them an hour back.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& note : notes) fs::last_write_time(root / note.path, old);
  }
  fmt::print("corpus: {} notes of {}{}, {} queries, {} runs each, in {}\n", notes.size(),
             generated ? "generated text" : "documentation",
             fresh ? fmt::format(" ({:.1f} MB)", static_cast<double>(bytes) / 1e6) : std::string(" (kept)"),
             queries.size(), runs, work.string());

  // Through `mcp serve` first: its host syncs the cold cortex, as an agent's first session does.
  std::optional<ServeRun> through;
  if (serve) through = serve_run(work / "serve", cortex_dir, queries, known, runs);

  auto owned_index = std::make_unique<qv::index::Index>(
      check(qv::index::open_writable(cortex_dir / ".quillvane/index.sqlite")));
  qv::index::Index& index = *owned_index;
  auto log = check(qv::usage::open(work / "usage.sqlite"));
  auto cortex = qv::Cortex::assemble({cortex_dir, qv::own(std::move(owned_index)), nullptr,
                                      qv::own(std::make_unique<qv::UsageLog>(std::move(log)))});
  if (fresh && !serve) check(qv::sync(*cortex));
  {
    auto st = check(index.db().prepare("SELECT count(*) FROM chunks"));
    check(st.step());
    fmt::print("index: {} chunks\n", check(st.get<std::int64_t>(0)));
  }
  qv::server::MemoryServer server{qv::Actor::agent("bench"), nullptr, nullptr};
  server.cortex = cortex;

  std::string results;
  std::map<std::string, std::vector<double>> keyword_by_kind;
  auto bare = check(index.db().prepare(
      "SELECT rowid FROM chunks_fts WHERE chunks_fts MATCH ?1 ORDER BY bm25(chunks_fts, 1.0, 3.0, 1.5) LIMIT 50"));
  // One query's hits through the tool in process, and the timings of the tool, of index::search
  // and of the floor.
  struct Timings {
    std::vector<double> fts, keyword, tool, keyword_after_idle, keyword_after_write;
  };
  auto measure = [&](const std::string& query, Timings& into) {
    const auto args_json = *qv::json::parse(nlohmann::json{{"query", query}}.dump());
    const std::string text = hits_text(qv::server::call_tool(server, "search_memory", args_json));
    time_runs(into.tool, runs, [&] { hits_text(qv::server::call_tool(server, "search_memory", args_json)); });
    qv::SearchQuery sq;
    sq.query = query;
    sq.k = 10;
    const auto search = [&] { check(qv::index::search(index, sq, std::nullopt, {})); };
    time_runs(into.keyword, runs, search);
    time_runs(into.keyword_after_idle, runs, search, IDLE_BEFORE_CALL);
    // A write that changes nothing a search finds, yet a new state of the index to the caches
    // kept beside it, which are read again.
    for (int i = 0; i < runs; ++i) {
      check(index.db().execute("UPDATE notes SET title = title WHERE rowid = (SELECT min(rowid) FROM notes)"));
      const auto start = Clock::now();
      search();
      into.keyword_after_write.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const std::string fts = qv::index::plan_keywords(qv::query::embedding_text(query)).fts_query;
    if (!fts.empty()) {
      time_runs(into.fts, runs, [&] {
        bare.reset();
        check(bare.bind(fts));
        while (check(bare.step())) {
        }
      });
    }
    return text;
  };
  Timings all;
  auto& [fts_ms, keyword_ms, tool_ms, keyword_idle_ms, keyword_write_ms] = all;
  std::size_t serve_differs = 0;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const auto& q = queries[i];
    const std::size_t before = keyword_ms.size();
    const std::string text = measure(q.query, all);
    const auto hits = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!hits.is_array()) die(q.query + ": " + text);
    results += qv::bench::record_hits(q, hits);
    if (through && through->replies[i] != text) {
      if (serve_differs++ == 0) fmt::print("through mcp serve, {} answered differently:\n{}\n", q.query, through->replies[i]);
    }
    auto& by_kind = keyword_by_kind[q.kind];
    by_kind.insert(by_kind.end(), keyword_ms.begin() + static_cast<std::ptrdiff_t>(before), keyword_ms.end());
  }
  // The known-answer queries: how fast, and whether the note each was written for comes first.
  Timings titles;
  std::size_t found = 0;
  double reciprocal = 0;
  for (const auto& q : known) {
    const auto hits = nlohmann::ordered_json::parse(measure(q.query, titles), nullptr, false);
    if (!hits.is_array()) die(q.query + ": not a list of hits");
    for (std::size_t rank = 0; rank < hits.size() && rank < 10; ++rank) {
      if (hits[rank].value("path", "") != q.path) continue;
      ++found;
      reciprocal += 1.0 / static_cast<double>(rank + 1);
      break;
    }
  }

  // Hybrid: every chunk embedded by the test embedder, the query vector alongside the keywords.
  auto t0 = Clock::now();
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
  const double embed_s = std::chrono::duration<double>(Clock::now() - t0).count();
  std::vector<double> hybrid_ms;
  std::map<std::string, std::vector<double>> hybrid_by_kind;
  for (const auto& q : queries) {
    qv::SearchQuery sq;
    sq.query = q.query;
    sq.k = 10;
    const std::string text = qv::query::embedding_text(q.query);
    if (qv::query::search_words(text).empty()) continue;
    const std::vector<float> vector = qv::bench::embed_words(text);
    nlohmann::ordered_json hits = check(qv::index::search(index, sq, vector, {}));
    results += qv::bench::record_hits({"hybrid " + q.kind, q.query}, hits);
    const std::size_t before = hybrid_ms.size();
    time_runs(hybrid_ms, runs, [&] { check(qv::index::search(index, sq, vector, {})); });
    auto& by_kind = hybrid_by_kind[q.kind];
    by_kind.insert(by_kind.end(), hybrid_ms.begin() + static_cast<std::ptrdiff_t>(before), hybrid_ms.end());
  }

  const Stats floor = stats(fts_ms), keyword = stats(keyword_ms);
  fmt::print("\nkeyword search\n");
  row("bare FTS5 (MATCH ... ORDER BY bm25 LIMIT 50)", fts_ms);
  row("index::search", keyword_ms,
      fmt::format("   {:.2f} x / {:.2f} x the floor (target <= 3)", keyword.p50_ms / floor.p50_ms,
                  keyword.p95_ms / floor.p95_ms));
  for (const auto& [kind, ms] : keyword_by_kind) row(fmt::format("  {}", kind), ms);
  row("  each call after 1 ms idle", keyword_idle_ms);
  row("  each call after a write", keyword_write_ms);
  row("search_memory in process", tool_ms);
  if (through) {
    row("search_memory through mcp serve and the host", through->ms, "   (target p50 <= 2, p95 <= 5)");
    row("  and the bench reading its answer as JSON", through->read_ms, "   (not counted above)");
    if (serve_differs) fmt::print("  {} queries answered differently through mcp serve\n", serve_differs);
  }
  if (!known.empty()) {
    const Stats title_floor = stats(titles.fts), title_keyword = stats(titles.keyword);
    const double count = static_cast<double>(known.size());
    fmt::print("\nknown-answer queries: the titles of {} notes (recall@10 {:.3f}, MRR {:.3f})\n", known.size(),
               static_cast<double>(found) / count, reciprocal / count);
    row("bare FTS5", titles.fts);
    row("index::search", titles.keyword,
        fmt::format("   {:.2f} x / {:.2f} x the floor", title_keyword.p50_ms / title_floor.p50_ms,
                    title_keyword.p95_ms / title_floor.p95_ms));
    row("  each call after 1 ms idle", titles.keyword_after_idle);
    row("  each call after a write", titles.keyword_after_write);
    row("search_memory in process", titles.tool);
    if (through) {
      row("search_memory through mcp serve and the host", through->known_ms, "   (target p50 <= 2, p95 <= 5)");
      row("  and the bench reading its answer as JSON", through->known_read_ms, "   (not counted above)");
    }
  }
  fmt::print("\nhybrid search (test embedder, 768 dimensions; vectors stored in {:.1f} s)\n", embed_s);
  row("index::search with a query vector", hybrid_ms,
      fmt::format("   p95 {:.2f} x keyword's (target <= 2)", stats(hybrid_ms).p95_ms / keyword.p95_ms));
  for (const auto& [kind, ms] : hybrid_by_kind) row(fmt::format("  {}", kind), ms);
  if (through) {
    fmt::print("\nthe host: first sync answered after {:.2f} s\n", through->synced_s);
    fmt::print("  {:<44} {:8.1f} MB\n", "resident at most, until the sync answered",
               through->rss_sync_peak);
    const auto resident_row = [](std::string_view what, const Resident& r, std::string_view target) {
      fmt::print("  {:<44} {:8.1f} MB   {}{}its own {:.1f} MB, program and library files {:.1f} MB\n", what, r.mb,
                 target, target.empty() ? "" : ", ", r.own_mb, r.files_mb);
    };
    resident_row(fmt::format("resident after searching {} queries", queries.size() + known.size()), through->searched,
                 "(target <= 64)");
    resident_row("  and 5 s later", through->settled, "");
    resident_row("idle (an empty cortex, one call, 5 s)", through->idle, "(target <= 16)");
  }

  int status = 0;
  if (!save.empty()) {
    std::ofstream(save, std::ios::binary) << results;
    fmt::print("\nresults saved to {}\n", save);
  }
  if (!compare.empty()) {
    std::ifstream in(compare, std::ios::binary);
    std::stringstream before;
    before << in.rdbuf();
    if (const auto difference = qv::bench::first_difference(before.str(), results, 1e-9)) {
      fmt::print("\nresults differ from {} at {}\n", compare, *difference);
      status = 1;
    } else {
      fmt::print("\nresults identical to {}\n", compare);
    }
  }
  if (serve_differs) status = 1;
  if (work_arg.empty()) fs::remove_all(work);
  return status;
}
