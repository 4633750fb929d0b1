// The real quillvane_app under a virtual X server with a session bus of its own, showing the
// bridge test page it carries: the page reports each check of the bridge on its console, which
// the application writes to standard output in this mode.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "agents/host/endpoint.h"
#include "app/support/gui_session.h"
#include "mcp/json_reader.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The checks the page reported: name -> (ok, detail as JSON text).
std::map<std::string, std::pair<bool, std::string>> page_checks(const std::string& log) {
  std::map<std::string, std::pair<bool, std::string>> out;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    auto at = line.find("QVTEST {");
    if (at == std::string::npos) continue;
    auto v = json::parse(line.substr(at + 7));
    if (!v || !v->is_object()) continue;
    out[(*v)["check"].get<std::string>()] = {(*v)["ok"].get<bool>(), (*v)["detail"].dump()};
  }
  return out;
}

TEST(App, BridgeWorksThroughTheRealWindow) {
  TempDir dir;
  GuiSession session(dir / "session");
  ASSERT_TRUE(session.ready()) << "no Xvfb or dbus-daemon";
  fs::path cortex = dir / "Cortex";
  const std::map<std::string, std::string> env = {
      {"HOME", (dir / "session/home").string()},
      {"QUILLVANE_CONFIG_DIR", (dir / "config").string()},
      {"QUILLVANE_DATA_DIR", (dir / "data").string()},
      {"QUILLVANE_CORTEX", cortex.string()},
      {"QUILLVANE_EMBEDDINGS", "off"},
      {"QUILLVANE_NO_UPDATE_CHECK", "1"},
      {"QUILLVANE_APP_PAGE", "/__test/index.html"},
      {"QUILLVANE_APP_SELFTEST", "1"},
  };
  const std::string app = std::string(QV_BINARY_DIR) + "/quillvane_app";
  pid_t first = session.start({app}, env, dir / "app.log");
  ASSERT_GT(first, 0);

  auto log = wait_for_text(dir / "app.log", "QVTEST-READY", 90s);
  ASSERT_TRUE(log) << "the page did not finish its checks";
  auto checks = page_checks(*log);
  for (const char* name : {"secure-context", "inline-script-refused", "invoke", "error-sentence", "channel-order",
                           "raw-bytes", "window-operations", "navigation-refused"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(checks.contains(name)) << *log;
    EXPECT_TRUE(checks[name].first) << checks[name].second;
  }
  EXPECT_EQ(checks["invoke"].second, "\"" + cortex.string() + "\"");
  EXPECT_EQ(checks["error-sentence"].second, "\"not a web link: file:///etc/passwd\"");
  EXPECT_EQ(checks["channel-order"].second, "\"1000 messages in order\"");

  // A note written into the cortex by something else reaches the page as cortex-changed (the
  // engine follower may still be connecting when the page is ready: a later note then shows it).
  bool seen = false;
  for (int i = 1; i <= 3 && !seen; ++i) {
    std::string name = "Written elsewhere " + std::to_string(i) + ".md";
    std::ofstream(cortex / name) << "# Written elsewhere\n";
    seen = wait_for_text(dir / "app.log", name, 15s).has_value();
  }
  EXPECT_TRUE(seen) << *wait_for_text(dir / "app.log", "", 0ms);

  // A second start hands over to the first window and ends.
  pid_t second = session.start({app}, env, dir / "second.log");
  EXPECT_EQ(session.wait(second, 30s), 0);
  EXPECT_EQ(session.wait(first, 0ms), std::nullopt);  // the first one still runs

  fs::path artefacts = fs::path(QV_BINARY_DIR) / "test-artefacts";
  fs::create_directories(artefacts);
  EXPECT_TRUE(session.screenshot(artefacts / "app-window.png"));

  ::kill(first, SIGTERM);
  session.wait(first, 10s);
  if (auto endpoint = host::read_endpoint(dir / "data"); endpoint && endpoint->pid) {
    ::kill(static_cast<pid_t>(endpoint->pid), SIGTERM);
  }
}

}  // namespace
}  // namespace qv::testing
