// search_memory answers a fixed set of queries over a generated cortex exactly as recorded in
// search_results.txt: the same notes in the same order, with the same scores (to 1e-9), headings
// and snippets. A change meant to make search faster must leave this file as it is; a change that
// means to alter rankings records it again with QV_RECORD_SEARCH_RESULTS=1 and says why.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/index/sync.h"
#include "search_queries.h"
#include "tools_fixture.h"

namespace qv::server {
namespace {

using Tools = testing::ToolsFixture;

const std::filesystem::path kRecorded = std::filesystem::path(QV_SOURCE_DIR) / "tests/agents/tools/search_results.txt";

TEST_F(Tools, SearchMemoryAnswersAsRecorded) {
  const auto notes = bench::make_corpus(240, 38);
  bench::write_corpus(cortex_->root(), notes);
  // Files older than the sync's settle time, as a cortex's files normally are.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& n : notes) std::filesystem::last_write_time(cortex_->root() / n.path, old);
  ASSERT_TRUE(qv::sync(*cortex_));

  std::string now;
  for (const bench::SearchCase& q : bench::search_queries(notes, 144)) {
    const std::string reply = call("search_memory", nlohmann::json{{"query", q.query}, {"k", 15}}.dump());
    const auto hits = nlohmann::ordered_json::parse(reply, nullptr, false);
    ASSERT_TRUE(hits.is_array()) << q.query << ": " << reply;
    now += bench::record_hits(q, hits);
  }
  if (std::getenv("QV_RECORD_SEARCH_RESULTS")) {
    std::ofstream(kRecorded, std::ios::binary) << now;
    GTEST_SKIP() << "recorded " << kRecorded;
  }
  std::ifstream in(kRecorded, std::ios::binary);
  std::stringstream recorded;
  recorded << in.rdbuf();
  ASSERT_FALSE(recorded.str().empty()) << "no results recorded in " << kRecorded;
  const auto difference = bench::first_difference(recorded.str(), now, 1e-9);
  EXPECT_FALSE(difference) << "search results differ from " << kRecorded << " at " << *difference;
}

}  // namespace
}  // namespace qv::server
