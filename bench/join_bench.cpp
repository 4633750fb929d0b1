// Join overhead: the latency an agent sees for a search_memory call when `mcp serve` passes it
// through the shared host, against the same call served by `mcp serve` in-process. Both sessions
// are real `quillvane mcp serve` processes driven over stdio with JSON-RPC lines, over one small
// generated cortex, in a home and data folder of their own; calls alternate between the sides so
// that all see the same machine load. A third side sends the same call straight to the host's
// /mcp the way the proxy does (the same HTTP client, on a kept connection), which splits the
// added time into the HTTP hop with the host's own work and the serve process's share.
//
//   join_bench [calls=2000] [notes=300] [quillvane program=the one of this build]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "cli/join_host.h"
#include "corpus.h"
#include "e2e/support/serve_session.h"
#include "percentile.h"
#include "serve_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qv::bench::percentile;
using qv::testing::ServeSession;

constexpr auto kCallLimit = std::chrono::seconds(30);
constexpr std::size_t kWarmUp = 50;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "join_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Side {
  std::string name;
  fs::path err_file;  // none for the direct side
  std::optional<ServeSession> session;
  qv::proxy::HostSession direct;
  std::vector<double> micros;
};

Side open_side(const std::string& name, const std::string& program, const fs::path& work, const fs::path& data,
               const fs::path& cortex) {
  const fs::path err_file = work / (name + ".err");
  Side side{name, err_file,
            ServeSession::start(program, {"mcp", "serve", "--cortex", cortex.string(), "--client", "bench"},
                                qv::bench::serve_env(work, data), err_file),
            nullptr,
            {}};
  if (!side.session) die("couldn't start " + program);
  if (!side.session->initialize(kCallLimit)) die(name + ": no answer to initialize:\n" + read_text(side.err_file));
  return side;
}

double call_micros(Side& side, const std::string& query) {
  const nlohmann::json arguments = {{"query", query}, {"k", 5}};
  const auto start = Clock::now();
  std::string failure;
  if (side.direct) {
    auto result = side.direct->request("tools/call", {{"name", "search_memory"}, {"arguments", arguments}});
    if (!result) failure = result.error().error.message;
    else if (result->value("isError", false)) failure = result->dump();
  } else {
    auto reply = side.session->call("search_memory", arguments, kCallLimit);
    if (!reply || !reply->contains("result") || reply->at("result").value("isError", false))
      failure = (reply ? reply->dump() : "no reply") + "\n" + read_text(side.err_file);
  }
  const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  if (!failure.empty()) die(side.name + ": search_memory failed: " + failure);
  return micros;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t calls = argc > 1 ? std::stoul(argv[1]) : 2000;
  const std::size_t notes = argc > 2 ? std::stoul(argv[2]) : 300;
  const std::string program = argc > 3 ? argv[3] : std::string(QV_BINARY_DIR) + "/quillvane";

  std::string tmpl = (fs::temp_directory_path() / "qv-join-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) die("mkdtemp");
  const fs::path work = tmpl;
  const fs::path cortex = work / "cortex";
  qv::bench::write_corpus(cortex, qv::bench::make_corpus(notes));

  // In-process: a data folder that cannot exist (a file stands in its way), so no host can be
  // started or joined and the session serves the cortex itself.
  std::ofstream(work / "blocked") << "not a folder\n";
  Side local = open_side("in-process", program, work, work / "blocked/data", cortex);
  call_micros(local, "index");  // the cortex is open and synced before the host opens it too
  Side joined = open_side("through host", program, work, work / "data", cortex);
  const bool through_host = read_text(joined.err_file).find(" through the shared server") != std::string::npos;
  Side direct{"host /mcp direct", {}, std::nullopt,
              through_host ? qv::proxy::connect_host(kCallLimit, fs::canonical(cortex).string(), "bench", work / "data")
                           : nullptr,
              {}};
  std::vector<Side*> sides = {&local, &joined};
  if (direct.direct) sides.push_back(&direct);

  const std::vector<std::string> queries = {"index", "vector cache", "deadline latency", "café", "schema migration",
                                            "token", "release server client", "Straße"};
  for (std::size_t i = 0; i < kWarmUp; ++i)
    for (Side* side : sides) call_micros(*side, queries[i % queries.size()]);
  for (std::size_t i = 0; i < calls; ++i)
    for (Side* side : sides) side->micros.push_back(call_micros(*side, queries[i % queries.size()]));
  direct.direct.reset();
  const int local_status = local.session->finish(std::chrono::seconds(10));
  const int joined_status = joined.session->finish(std::chrono::seconds(10));
  qv::bench::stop_host(work / "data");

  fmt::print("cortex           {} notes; {} search_memory calls per side after {} warm-up calls\n", notes, calls,
             kWarmUp);
  if (!through_host)
    fmt::print("note             the second session served in-process too: this build has no shared host path\n");
  for (const Side* side : sides)
    fmt::print("{:<16} p50 {:8.1f} us   p95 {:8.1f} us\n", side->name, percentile(side->micros, 0.5),
               percentile(side->micros, 0.95));
  const double added = percentile(joined.micros, 0.5) - percentile(local.micros, 0.5);
  fmt::print("added at p50     {:8.1f} us  (target <= 1000 us)\n", added);
  fmt::print("added at p95     {:8.1f} us\n", percentile(joined.micros, 0.95) - percentile(local.micros, 0.95));
  if (local_status != 0 || joined_status != 0)
    fmt::print("note             serve exit statuses {} and {}\n", local_status, joined_status);
  fs::remove_all(work);
  return 0;
}
