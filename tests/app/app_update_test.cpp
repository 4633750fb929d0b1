// The real application installing an update into a copy of itself in a test folder, and
// restarting into it: the build that trusts the test release key (release-test/quillvane_app)
// checks a loopback release server, downloads the release through the page's bridge, puts the
// release's programs in place and becomes the new program in the same process, which opens the
// one window again.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/support/app_run.h"
#include "platform/process.h"
#include "testing/release_server.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The page's part: on F9, check, download and install, each answer a line "QVCALL " and each
// message of the download's progress a line "QVPROGRESS "; a page loaded says "QVREADY". The
// page's own check, 5 s after it starts, is turned off: it would download the release first, and
// a release already downloaded is answered at once, with no progress to report.
constexpr const char* kScript = R"js(
  localStorage.setItem("quillvane.updates", JSON.stringify({ state: { auto: false }, version: 0 }));
  console.log("QVREADY {}");
  addEventListener("keydown", async (e) => {
    if (e.key !== "F9") return;
    await call("update_check", { count: false });
    const progress = new window.__QUILLVANE__.Channel((m) => console.log("QVPROGRESS " + JSON.stringify(m)));
    await call("update_download", { onProgress: progress });
    await call("update_install", {});
  }, { capture: true });
)js";

std::string contents(const fs::path& file) { return read_file(file); }

TEST(AppUpdate, InstallsTheReleaseIntoItsFolderAndRestartsIntoIt) {
  TempDir dir;
  GuiSession session(dir / "session");
  ASSERT_TRUE(session.ready()) << "no Xvfb or dbus-daemon";
  fs::create_directories(dir / "Cortex");
  fs::create_directories(dir / "site");
  const fs::path release_app = fs::path(QV_BINARY_DIR) / "release-test/quillvane_app";
  fs::create_directories(dir / "app");
  fs::copy_file(release_app, dir / "app/quillvane_app");
  fs::copy_file(fs::path(QV_BINARY_DIR) / "quillvane", dir / "app/quillvane");
  // The release: this very application again and the real tray (without its debugging sections,
  // which only make the archive slow to pack), with a stand-in program saying 1.0.0.
  const fs::path release_tray = dir / "quillvane-tray";
  auto stripped = platform::run_child("objcopy", {"--strip-debug", std::string(QV_BINARY_DIR) + "/quillvane-tray", release_tray.string()},
                                      std::chrono::seconds(60));
  ASSERT_TRUE(stripped && stripped->exit_code == 0) << (stripped ? stripped->err : stripped.error().message());
  ReleaseServer server(dir / "site");
  publish(dir / "site", {.version = "1.0.0", .app = true, .app_program = release_app, .tray_program = release_tray});
  dir.write("script.js", page_script(kScript));

  auto env = app_env(dir.path());
  env["QUILLVANE_APP_TEST_SCRIPT"] = (dir / "script.js").string();
  env["QUILLVANE_DOWNLOAD_BASE"] = server.base();
  const fs::path log = dir / "app.log";
  const pid_t pid = session.start({(dir / "app/quillvane_app").string()}, env, log);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for_text(log, "QVREADY", 90s)) << read_log(log);
  const std::string old_cli = contents(dir / "app/quillvane");

  ASSERT_EQ(press(session, dir.path(), "F9"), 0);
  const auto check = wait_report(log, "QVCALL", [](const json::Value& v) { return v["cmd"] == "update_check"; }, 60s);
  ASSERT_TRUE(check) << read_log(log);
  EXPECT_EQ((*check)["value"]["version"], "1.0.0") << check->dump();
  const auto download = wait_report(log, "QVCALL", [](const json::Value& v) { return v["cmd"] == "update_download"; }, 120s);
  ASSERT_TRUE(download) << read_log(log);
  EXPECT_EQ((*download)["ok"], true) << download->dump();
  // The download's progress reached the page before its answer, up to the whole archive.
  const std::string page_log = read_log(log);
  const auto progress = reports(page_log, "QVPROGRESS");
  ASSERT_FALSE(progress.empty()) << page_log;
  EXPECT_LT(page_log.find("QVPROGRESS "), page_log.find("QVCALL {\"cmd\":\"update_download\""));
  const auto last = json::parse(progress.back());
  ASSERT_TRUE(last) << progress.back();
  const auto archive = fs::file_size(dir / "site/v1.0.0" / app_archive_name("1.0.0"));
  EXPECT_EQ((*last)["received"], archive) << progress.back();
  EXPECT_EQ((*last)["total"], archive) << progress.back();

  // The same process opens its window again as the installed program: a second page, one window.
  ASSERT_TRUE(report_after(log, "QVREADY", 2, 90s) != "(no report)") << read_log(log);
  EXPECT_EQ(::kill(pid, 0), 0) << "the application's process ended instead of becoming the new program";
  // The install's reply races the restart: the process may become the new program before the
  // old page hears it. When it is heard, it is a success.
  const auto calls = reports(read_log(log), "QVCALL");
  ASSERT_GE(calls.size(), 2U) << read_log(log);
  if (calls.size() > 2) {
    EXPECT_EQ(calls[2], R"({"cmd":"update_install","ok":true,"value":null})");
  }
  EXPECT_EQ(contents(dir / "app/quillvane"), contents(dir / "site/fake-1.0.0/quillvane"));
  EXPECT_TRUE(contents(dir / "app/quillvane-tray") == contents(release_tray)) << "the tray installed isn't the release's";
  EXPECT_EQ(contents(dir / "data/previous-app/quillvane"), old_cli);
  EXPECT_EQ(fs::file_size(dir / "data/previous-app/quillvane_app"), fs::file_size(release_app));
  auto windows = session.output({"xdotool", "search", "--name", "^Quillvane$"});
  ASSERT_TRUE(windows);
  EXPECT_EQ(std::count(windows->begin(), windows->end(), '\n'), 1) << *windows;
  stop_app(session, pid, dir.path());
}

}  // namespace
}  // namespace qv::testing
