// The side programs the application carries: installed into a bin folder of the test's own as
// `quillvane install` installs, tray.json written and the tray started; and the quiet repair of
// Claude Code's connection at start-up, which touches only a connection this product made.
#include "desktop/side_programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "agents/support/registering_claude.h"
#include "agents/update/install.h"
#include "desktop/side_paths.h"
#include "desktop/support/command_env.h"
#include "testing/temp_dir.h"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void write_program(const TempDir& dir, const fs::path& rel, const std::string& body) {
  dir.write(rel, "#!/bin/sh\n" + body + "\n");
  ::chmod((dir / rel).c_str(), 0755);
}

// Waits (at most 30 s) until `file` exists.
bool appears(const fs::path& file) {
  for (int i = 0; i < 600 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return fs::exists(file);
}

class SidePrograms : public ::testing::Test {
 protected:
  SidePrograms() {
    for (const char* sub : {"home", "config", "data", "app"}) fs::create_directories(dir / sub);
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("QUILLVANE_CONFIG_DIR", (dir / "config").c_str(), 1);
    ::setenv("QUILLVANE_DATA_DIR", (dir / "data").c_str(), 1);
    ::unsetenv("CLAUDE_CONFIG_DIR");
    ::unsetenv("APPIMAGE");
    places.app_folder = dir / "app";
    places.bin = dir / "data/bin";
    places.app = dir / "app/quillvane_app";
    places.config = dir / "config";
  }
  TempDir dir;
  SidePlaces places;
};

TEST_F(SidePrograms, TheCarriedProgramsAreInstalledAndTheTrayStarted) {
  // Nothing carried (a development folder): nothing installed, no tray.json.
  auto none = install_side_programs(places);
  EXPECT_FALSE(none.tray || none.cli);
  start_tray(places, none.tray);
  EXPECT_FALSE(fs::exists(dir / "config/tray.json"));

  write_program(dir, "app/quillvane", "echo 'quillvane 0.9.1'");
  write_program(dir, "app/quillvane-tray", "echo started > " + (dir / "tray-ran").string());
  auto side = install_side_programs(places);
  ASSERT_EQ(side.tray, dir / "data/bin/quillvane-tray");
  ASSERT_EQ(side.cli, dir / "data/bin/quillvane");
  EXPECT_EQ(side.cli_source, dir / "app/quillvane");
  for (const char* name : {"quillvane", "qil"}) EXPECT_EQ(dir.read(fs::path("data/bin") / name), dir.read("app/quillvane"));
  EXPECT_EQ(dir.read("data/bin/quillvane-tray"), dir.read("app/quillvane-tray"));

  start_tray(places, side.tray);
  EXPECT_EQ(dir.read("config/tray.json"), "{\n  \"version\": \"0.9.1\",\n  \"app\": \"" + (dir / "app/quillvane_app").string() +
                                              "\",\n  \"tray\": \"" + (dir / "data/bin/quillvane-tray").string() + "\"\n}");
  EXPECT_TRUE(appears(dir / "tray-ran")) << "the tray was not started";

  // A newer quillvane in the bin folder stays and is the one used; one of the same version is
  // replaced.
  write_program(dir, "data/bin/quillvane", "echo 'quillvane 9.0.0'");
  const std::string newer = dir.read("data/bin/quillvane");
  EXPECT_EQ(install_side_programs(places).cli, dir / "data/bin/quillvane");
  EXPECT_EQ(dir.read("data/bin/quillvane"), newer);
  write_program(dir, "data/bin/quillvane", "echo 'quillvane 0.9.1' # another build");
  EXPECT_EQ(install_side_programs(places).cli, dir / "data/bin/quillvane");
  EXPECT_EQ(dir.read("data/bin/quillvane"), dir.read("app/quillvane"));
}

TEST_F(SidePrograms, TheQuietRepairMendsOnlyAConnectionThisProductMade) {
  const fs::path program = fs::path(QV_BINARY_DIR) / "quillvane";
  const fs::path bin = dir / "data/bin";
  fs::create_directories(dir / "Cortex");
  fs::create_directories(dir / "fakes");
  testing::write_registering_claude(dir / "fakes");
  const std::string path = (dir / "fakes").string() + ":/usr/bin:/bin";
  ::setenv("PATH", path.c_str(), 1);
  dir.write("config/agents.json", "{\"version\":1,\"enabled\":true,\"cortex\":\"" + (dir / "Cortex").string() + "\"}");
  auto registered = [&](const std::string& command, const std::string& args) {
    dir.write("home/.claude.json",
              "{\"mcpServers\":{\"quillvane\":{\"type\":\"stdio\",\"command\":\"" + command + "\",\"args\":" + args + "}}}");
  };

  // Someone else's program, set to a cortex of its own: left alone, whatever the doctor says.
  write_program(dir, "elsewhere/quillvane", "echo 'quillvane 0.9.1'");
  registered((dir / "elsewhere/quillvane").string(), R"(["mcp","serve","--cortex","/x"])");
  const std::string theirs = dir.read("home/.claude.json");
  testing::RecordingShell shell;
  install_and_repair(program, {bin, dir / "app/quillvane"}, shell);
  EXPECT_EQ(dir.read("home/.claude.json"), theirs);
  EXPECT_FALSE(fs::exists(dir / "fakes/calls.log"));
  EXPECT_TRUE(shell.events("agents-repaired").empty());
  EXPECT_FALSE(agents_repaired());
  // The PATH step ran all the same.
  EXPECT_NE(dir.read("home/.profile").find(install::profile_line(program.parent_path())), std::string::npos);

  // A deleted old copy in the bin folder: repaired through the program, and the window told.
  registered((bin / "quillvane-0.8.0").string(), R"(["mcp","serve","--client","claude-code"])");
  install_and_repair(program, {bin, dir / "app/quillvane"}, shell);
  EXPECT_NE(dir.read("home/.claude.json").find("\"command\":\"" + program.string() + "\""), std::string::npos)
      << dir.read("home/.claude.json");
  EXPECT_EQ(shell.events("agents-repaired"), std::vector<std::string>{"null"});
  EXPECT_TRUE(agents_repaired());
}

}  // namespace
}  // namespace qv::desktop
