// The real application as it is installed, its side programs beside it, setting itself up under
// a virtual X server: the programs copied into its bin folder, tray.json written and the tray
// started, PATH set for new terminals, its desktop entry and window icon; and Claude Code
// connected, switched off and on again through the page's bridge, writing what
// `quillvane setup claude-code` writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "agents/support/registering_claude.h"
#include "agents/update/install.h"
#include "app/support/app_run.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The page's part: each command's answer as a line "QVCALL "; the first step, then, after F9 is
// pressed in the window, the second; "QVSTEP <n>" after each.
constexpr const char* kScript = R"js(
  const f9 = () => new Promise((resolve) => addEventListener("keydown", (e) => e.key === "F9" && resolve(), { capture: true }));
  (async () => {
    await call("connect_claude_code", { remove: false });
    console.log("QVSTEP 1");
    await f9();
    await call("set_agents_enabled", { on: false });
    await call("agents_brief", {});
    await call("set_agents_enabled", { on: true });
    await call("agents_brief", {});
    await call("cortex_info", {});
    console.log("QVSTEP 2");
  })();
)js";

// Puts `from` at `to` as a hard link (the same file system), else as a copy.
void place(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to);
}

// What set-up writes for Claude Code: its files and the skills in `home`, and agents.json.
std::map<std::string, std::string> claude_files(const fs::path& home, const fs::path& config) {
  std::map<std::string, std::string> out;
  for (const char* part : {".claude", ".agents"}) {
    for (auto& [k, v] : snapshot(home / part)) out[std::string(part) + "/" + k] = v;
  }
  out[".claude.json"] = read_file(home / ".claude.json");
  out["agents.json"] = read_file(config / "agents.json");
  return out;
}

std::vector<json::Value> calls(const std::string& log) {
  std::vector<json::Value> out;
  for (const auto& text : reports(log, "QVCALL")) out.push_back(json::parse(text).value_or(json::Value()));
  return out;
}

// Waits (at most 30 s) until `file` exists; its content then.
std::optional<std::string> file_appears(const fs::path& file) {
  for (int i = 0; i < 300 && !fs::exists(file); ++i) std::this_thread::sleep_for(100ms);
  if (!fs::exists(file)) return std::nullopt;
  return read_file(file);
}

TEST(AppSetUp, InstallsItsSideProgramsAndConnectsClaudeCodeAsTheCommandLineDoes) {
  TempDir dir;
  GuiSession session(dir / "session");
  ASSERT_TRUE(session.ready()) << "no Xvfb or dbus-daemon";
  const fs::path home = dir / "session/home";
  fs::create_directories(dir / "app");
  fs::create_directories(dir / "Cortex");
  place(app_program(), dir / "app/quillvane_app");
  place(fs::path(QV_BINARY_DIR) / "quillvane", dir / "app/quillvane");
  dir.write("app/quillvane-tray", "#!/bin/sh\necho \"started $#\" > " + (dir / "tray-ran").string() + "\n");
  ::chmod((dir / "app/quillvane-tray").c_str(), 0755);
  write_registering_claude(dir / "fakes");
  dir.write("script.js", page_script(kScript));

  auto env = app_env(dir.path());
  env["PATH"] = (dir / "fakes").string() + ":/usr/bin:/bin";
  env["XDG_DATA_HOME"] = (home / ".local/share").string();
  env["QUILLVANE_APP_TEST_SCRIPT"] = (dir / "script.js").string();
  const fs::path log = dir / "app.log";
  pid_t pid = session.start({(dir / "app/quillvane_app").string()}, env, log);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for_text(log, "QVSTEP 1", 90s)) << read_log(log);

  // The side programs, in the bin folder of the application's data folder.
  const fs::path bin = dir / "data/bin";
  EXPECT_EQ(fs::file_size(bin / "quillvane"), fs::file_size(dir / "app/quillvane"));
  EXPECT_TRUE(fs::equivalent(bin / "quillvane", bin / "qil"));
  EXPECT_EQ(read_file(bin / "quillvane-tray"), read_file(dir / "app/quillvane-tray"));
  EXPECT_EQ(read_file(dir / "config/tray.json"), "{\n  \"version\": \"0.9.1\",\n  \"app\": \"" +
                                                     (dir / "app/quillvane_app").string() + "\",\n  \"tray\": \"" +
                                                     (bin / "quillvane-tray").string() + "\"\n}");
  EXPECT_EQ(file_appears(dir / "tray-ran"), "started 0\n") << "the tray was not started";
  auto profile = file_appears(home / ".profile");
  ASSERT_TRUE(profile) << "the bin folder was not put on PATH";
  EXPECT_NE(profile->find(install::profile_line(bin)), std::string::npos) << *profile;

  // The desktop's entry and the window's icons.
  EXPECT_NE(read_file(home / ".local/share/applications/app.quillvane.desktop.desktop")
                .find("\nExec=\"" + (dir / "app/quillvane_app").string() + "\"\n"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(home / ".local/share/icons/hicolor/256x256/apps/app.quillvane.desktop.png"));
  auto window = app_window(session);
  ASSERT_TRUE(window) << "xdotool found no window";
  auto icons = session.output({"xprop", "-id", *window, "_NET_WM_ICON"});
  ASSERT_TRUE(icons);
  // (xprop shows the first part of the list only.)
  for (const char* size : {"(16 x 16)", "(24 x 24)", "(32 x 32)"}) EXPECT_NE(icons->find(size), std::string::npos) << size;

  // Connect Claude Code: registered through the installed program, and said so.
  auto step1 = calls(read_log(log));
  ASSERT_EQ(step1.size(), 1u) << read_log(log);
  EXPECT_EQ(step1[0]["ok"], true) << step1[0].dump();
  EXPECT_EQ(step1[0]["value"], "Connected Claude Code, in every project, to Quillvane\n  agent cortex " +
                                   (dir / "Cortex").string() + "\n  MCP server   quillvane -> " +
                                   (bin / "quillvane").string() +
                                   " mcp serve --client claude-code\n  hooks        briefing at session start, save "
                                   "reminder after edits (" + (home / ".claude/settings.json").string() +
                                   ")\n  skills       /quillvane-save, quillvane-search\n  permission   mcp__quillvane "
                                   "tools run without asking\nStart a new Claude Code session to use it.");
  const auto connected = claude_files(home, dir / "config");

  // Agent memory off, then on again: agents.json follows, and on again is connected as before.
  ASSERT_EQ(press(session, dir.path(), "F9"), 0) << "xdotool is missing or found no window";
  ASSERT_TRUE(wait_for_text(log, "QVSTEP 2", 60s)) << read_log(log);
  auto step2 = calls(read_log(log));
  ASSERT_EQ(step2.size(), 6u) << read_log(log);
  EXPECT_EQ(step2[1]["value"]["status"], "off") << step2[1].dump();
  EXPECT_EQ(step2[2]["value"]["enabled"], false);
  EXPECT_EQ(step2[3]["value"]["status"], "connected") << step2[3].dump();
  EXPECT_EQ(step2[4]["value"]["enabled"], true);
  EXPECT_EQ(step2[5]["value"]["agents_repaired"], false);
  EXPECT_EQ(read_file(dir / "config/agents.json"),
            "{\n  \"version\": 1,\n  \"enabled\": true,\n  \"cortex\": \"" + (dir / "Cortex").string() + "\"\n}");
  EXPECT_EQ(claude_files(home, dir / "config"), connected);
  stop_app(session, pid, dir.path());

  // The command line, run afresh in the same folders, writes the same, byte for byte.
  for (const char* part : {".claude", ".agents", ".claude.json"}) fs::remove_all(home / part);
  fs::remove(dir / "config/agents.json");
  auto cli_env = env;
  cli_env["HOME"] = home.string();
  pid_t cli = session.start({(bin / "quillvane").string(), "setup", "claude-code", "--cortex", (dir / "Cortex").string()},
                            cli_env, dir / "cli.log");
  ASSERT_EQ(session.wait(cli, 60s), 0) << read_log(dir / "cli.log");
  EXPECT_EQ(claude_files(home, dir / "config"), connected);
}

}  // namespace
}  // namespace qv::testing
