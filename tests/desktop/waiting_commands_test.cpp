// Commands that wait on the host, held there by the test, against the commands that come after
// them: nothing waiting holds up another command, and switches that overlap end with the last
// one asked for shown everywhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include "desktop/support/held_host.h"
#include "mcp/json_writer.h"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;
using testing::HeldHost;

std::string js(const fs::path& p) { return json::write_compact(json::Value(p.string())); }

json::Value ok(std::future<Reply>& reply) {
  if (reply.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return json::Value("no reply");
  Reply r = reply.get();
  EXPECT_EQ(r.kind, Reply::Kind::json) << r.body;
  return json::parse(r.body).value_or(json::Value());
}

// The payload of "cortex-switched" to `root`.
std::string switched(const fs::path& root) { return "{\"root\":" + js(root) + "}"; }

bool replied(const std::future<Reply>& reply) { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

TEST(WaitingCommands, EngineStatusWaitingForTheHostHoldsUpNoOtherCommand) {
  HeldHost env({"Default"});  // the open cortex's info waits until the test opens the gate
  // Both handed over in turn on this one thread, as the window's delivery thread does.
  auto status = env.send("engine_status");
  auto cancel = env.send("answer_cancel");
  ASSERT_TRUE(replied(cancel)) << "answer_cancel waited behind engine_status";
  EXPECT_EQ(cancel.get(), Reply::null());
  ASSERT_FALSE(replied(status));
  ASSERT_TRUE(env.gate().wait_inside(1));  // engine_status is asking the host now
  env.gate().release();
  auto v = ok(status);
  EXPECT_EQ(v["lease"]["holder"], "held-host");
  EXPECT_EQ(v["host"]["pid"], static_cast<std::uint32_t>(::getpid()));
}

TEST(WaitingCommands, TheLastCortexSwitchAskedForWinsEverywhere) {
  HeldHost env({"First"});  // the host's info for First waits until the test opens the gate
  fs::create_directories(env.root() / "First");
  fs::create_directories(env.root() / "Second");
  const fs::path second = fs::canonical(env.root() / "Second");

  auto first = env.send("switch_cortex", "{\"path\":" + js(env.root() / "First") + "}");
  ASSERT_TRUE(env.gate().wait_inside(1));  // the first switch asks the host about First
  auto later = env.send("switch_cortex", "{\"path\":" + js(second) + "}");
  EXPECT_EQ(ok(later)["root"], second.string());
  env.gate().release();  // the first switch finishes after the later one
  EXPECT_EQ(ok(first)["root"], second.string());

  EXPECT_EQ(env.state().cortex_root(), second);
  // Only the switch that applied announced itself: a page never reloads to the one that lost.
  EXPECT_EQ(env.shell().events("cortex-switched"), std::vector<std::string>{switched(second)});
  Settings settings = env.state().settings().settings();
  EXPECT_EQ(settings.cortex, second.string());
  ASSERT_FALSE(settings.recent_cortexes.empty());
  EXPECT_EQ(settings.recent_cortexes.front(), second.string());
  EXPECT_TRUE(env.followed(second));
}

// Switches that apply one after the other each announce the cortex they opened, in the order they
// applied, with the root that cortex_info gives: a page that reloaded after the earlier one hears
// the later one, whenever it comes.
TEST(WaitingCommands, EachSwitchThatAppliesAnnouncesItsCortexInTurn) {
  HeldHost env({});
  fs::create_directories(env.root() / "First");
  fs::create_directories(env.root() / "Second");
  const fs::path first = fs::canonical(env.root() / "First");
  const fs::path second = fs::canonical(env.root() / "Second");
  auto to_first = env.send("switch_cortex", "{\"path\":" + js(env.root() / "First") + "}");
  EXPECT_EQ(ok(to_first)["root"], first.string());
  auto to_second = env.send("switch_cortex", "{\"path\":" + js(second) + "}");
  EXPECT_EQ(ok(to_second)["root"], second.string());
  EXPECT_EQ(env.shell().events("cortex-switched"), (std::vector<std::string>{switched(first), switched(second)}));
}

}  // namespace
}  // namespace qv::desktop
