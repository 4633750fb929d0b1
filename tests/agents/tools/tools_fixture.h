// A cortex with a writable index and usage log, served to an agent through the tool router, as
// a session of `mcp serve` or of the host would serve it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "agents/tools/memory_server.h"
#include "base/clock.h"
#include "base/ulid.h"
#include "core/cortex.h"
#include "core/folders.h"
#include "core/index/index.h"
#include "core/usage.h"
#include "mcp/json_writer.h"
#include "testing/temp_dir.h"

namespace qv::server::testing {

class ToolsFixture : public ::testing::Test {
 protected:
  ToolsFixture() {
    auto root = core::init_cortex(dir_ / "cortex").value();
    auto idx = index::open_writable(root / ".quillvane" / "index.sqlite");
    EXPECT_TRUE(idx) << idx.error().message();
    auto log = usage::open(root / ".quillvane" / "usage.sqlite");
    EXPECT_TRUE(log) << log.error().message();
    cortex_ = Cortex::assemble({root, own(std::make_unique<index::Index>(std::move(*idx))), nullptr,
                                own(std::make_unique<UsageLog>(std::move(*log)))});
    server_.cortex = cortex_;
  }

  // The call's outcome as the agent reads it: the text of a result, with "ERROR " before the
  // text of an error result, or "RPC <code> <message>".
  std::string call(std::string_view tool, std::string_view arguments = "{}") {
    auto args = json::parse(arguments);
    EXPECT_TRUE(args) << arguments;
    auto outcome = call_tool(server_, tool, *args);
    if (!outcome) return "RPC " + std::to_string(outcome.error().code) + " " + outcome.error().message;
    return (outcome->is_error ? "ERROR " : "") + outcome->text;
  }

  // (tool, failed) of every logged call, as the usage report counts them.
  std::vector<std::pair<std::string, std::uint64_t>> logged() {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    auto report = cortex_->usage_report(1);
    EXPECT_TRUE(report);
    for (const auto& t : report->tools) out.emplace_back(t.name, t.failed);
    std::sort(out.begin(), out.end());
    return out;
  }

  testing_hooks::ScopedClock clock_{1740821400};  // 2025-03-01T09:30:00Z
  testing_hooks::ScopedUlids ulids_;
  qv::testing::TempDir dir_;
  std::shared_ptr<Cortex> cortex_;
  MemoryServer server_{Actor::agent("claude-code"), nullptr, nullptr};
};

}  // namespace qv::server::testing
