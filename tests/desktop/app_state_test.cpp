/*
 * Starts the application state on temporary folders to see which cortex it opens when the saved
 * one cannot be used, and feeds single lines to the reader of host events. The start-up tests
 * write settings.json first and then call the shared start helper, which points the environment at
 * the folders before it runs set_up. The fallback shows in three places that must agree: the
 * reported missing path, the open root and the saved settings.
 */
#include "desktop/app_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/sqlite.h"
#include "desktop/follower.h"
#include "desktop/side_paths.h"
#include "desktop/support/command_env.h"
#include "testing/temp_dir.h"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;

// Start-up with the folders of `dir` and a program that cannot start as the host, so the
// follower only waits; the keychain is never there.
std::expected<std::unique_ptr<AppState>, std::string> start(const testing::TempDir& dir, WindowShell& shell) {
  ::setenv("HOME", dir.path().c_str(), 1);
  ::setenv("QUILLVANE_CONFIG_DIR", (dir / "config").c_str(), 1);
  ::setenv("QUILLVANE_DATA_DIR", (dir / "data").c_str(), 1);
  ::setenv("QUILLVANE_CORTEX", (dir / "Default").c_str(), 1);
  set_installed_cli(dir / "no-such-program");
  SetupOptions options;
  // Reading and storing both fail, so the tests neither depend on nor change the keychain of the
  // machine they run on.
  options.keychain = [] {
    struct None : KeySink {
      std::expected<std::optional<std::string>, std::string> read() override { return std::unexpected(std::string("none")); }
      std::expected<void, std::string> store(const std::optional<std::string>&) override {
        return std::unexpected(std::string("none"));
      }
    };
    // Converted to the base pointer here, so that the lambda returns unique_ptr<KeySink> and not
    // unique_ptr<None>.
    return std::unique_ptr<KeySink>(std::make_unique<None>());
  };
  return set_up(shell, options);
}

TEST(AppState, ACortexThatIsGoneFallsBackToTheDefaultAndIsReported) {
  testing::TempDir dir;
  // The folder "gone" is named in the settings but not created.
  dir.write("config/settings.json", "{\"cortex\": \"" + (dir / "gone").string() + "\"}");
  testing::RecordingShell shell;
  ::testing::internal::CaptureStderr();
  auto state = start(dir, shell);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(state) << state.error();
  EXPECT_NE(err.find("quillvane: couldn't open the cortex from Settings: " + (dir / "gone").string() + " isn't a folder\n"),
            std::string::npos)
      << err;
  EXPECT_EQ((*state)->missing(), (dir / "gone").string());
  // A folder that is not there is told by its path alone; the error is filled for a folder that
  // exists but cannot be opened, as in the next test.
  EXPECT_EQ((*state)->missing_error(), std::nullopt);
  // canonical throws for a path that does not exist, and it resolves links, so the comparison
  // holds even where the temporary folder is reached through one.
  EXPECT_EQ((*state)->cortex_root(), fs::canonical(dir / "Default"));  // made at start-up
  Settings s = (*state)->settings().settings();
  // The fallback replaces the saved choice, and the lost folder is not kept among the recent ones.
  EXPECT_EQ(s.cortex, fs::canonical(dir / "Default").string());
  EXPECT_EQ(s.recent_cortexes, std::vector<std::string>{*s.cortex});
}

TEST(AppState, AnIndexFromANewerBuildIsTheMissingError) {
  testing::TempDir dir;
  fs::create_directories(dir / "Newer/.quillvane");
  {
    // The block drops the connection before start-up looks at the same file.
    auto db = sqlite::Connection::open(dir / "Newer/.quillvane/index.sqlite", sqlite::OpenMode::read_write_create);
    ASSERT_TRUE(db);
    // user_version is SQLite's own slot for a schema number; 99 stands for one above what this
    // build knows.
    ASSERT_TRUE(db->execute_script("CREATE TABLE notes(id TEXT); PRAGMA user_version = 99;"));
  }
  dir.write("config/settings.json", "{\"cortex\": \"" + (dir / "Newer").string() + "\"}");
  testing::RecordingShell shell;
  ::testing::internal::CaptureStderr();
  auto state = start(dir, shell);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)->missing(), (dir / "Newer").string());
  ASSERT_TRUE((*state)->missing_error());
  EXPECT_NE((*state)->missing_error()->find("newer"), std::string::npos) << *(*state)->missing_error();
}

TEST(Follower, ReadsOnlyWellFormedHostEvents) {
  struct Case {
    const char* line;
    std::optional<std::vector<std::string>> paths;
  };
  // nullopt means the line is refused, an empty list that the event names no paths. "missed" gives
  // the empty list and may carry extra keys. A different case, a missing or mistyped `paths`, a
  // repeated key or text after the object makes the line refused.
  const Case cases[] = {
      {R"({"event":"changed","paths":["memory/a.md","facts/b.md"]})", std::vector<std::string>{"memory/a.md", "facts/b.md"}},
      {R"({"paths":[],"event":"changed"})", std::vector<std::string>{}},
      {R"({"event":"missed"})", std::vector<std::string>{}},
      {R"({"event":"missed","extra":{"x":1}})", std::vector<std::string>{}},
      {R"({"event":"Changed","paths":[]})", std::nullopt},
      {R"({"event":"changed"})", std::nullopt},
      {R"({"event":"changed","paths":"a.md"})", std::nullopt},
      {R"({"event":"changed","paths":[],"paths":[]})", std::nullopt},
      {R"({"event":"missed"} x)", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(read_host_event(c.line), c.paths);
  }
}

}  // namespace
}  // namespace qv::desktop
