/*
 * Covers the agents.json settings, the choice of a cortex folder built on them, and the list of
 * known cortexes with its age labels. Most tests write the files into a temporary folder, call one
 * function and compare the result or the exact error text. known_cortexes joins two sources, the
 * cortex stored in agents.json and the recent ones in settings.json, and list_cortexes turns
 * folders into entries.
 */
#include "agents/state/agent_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(AgentSettings, ReadsDefaultsAndWritesAllThreeKeys) {
  testing::TempDir dir;
  struct Case {
    std::string text;
    std::string want;  // "none", "v/enabled/cortex" or the error
  };
  const std::string file = (dir / "agents.json").string();
  // Absent keys take the defaults: version 1, enabled, no cortex. An array is read by position and
  // may stop early, so [3,true] leaves the cortex unset. Columns count from 1, which puts the 5 of
  // {"cortex":5} at column 11.
  const Case cases[] = {
      {"{}", "1/1/-"},
      {R"({"version":2,"enabled":false,"cortex":"/c","other":[1]})", "2/0//c"},
      {R"([3,true])", "3/1/-"},
      {" \n ", "none"},
      {R"({"cortex":5})", "invalid input: " + file + " isn't valid: invalid type: integer `5`, expected a string at line 1 column 11"},
      {"null", "invalid input: " + file + " isn't valid: invalid type: null, expected struct AgentSettings at line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    dir.write("agents.json", c.text);
    auto got = settings::load_agent_settings(dir.path());
    // Three outcomes share one string: an error shows its message, a blank file shows "none", and
    // settings show their fields.
    std::string shown = !got    ? got.error().message()
                        : !*got ? "none"
                                : std::to_string((*got)->version) + "/" + std::to_string((*got)->enabled) + "/" +
                                      (*got)->cortex.value_or("-");
    EXPECT_EQ(shown, c.want);
  }
  ASSERT_TRUE(settings::save_agent_settings(dir / "new", AgentSettings{}));
  EXPECT_EQ(dir.read("new/agents.json"), "{\n  \"version\": 1,\n  \"enabled\": true,\n  \"cortex\": null\n}");
}

TEST(AgentSettings, UseCortexStoresTheAbsoluteFolderAndKeepsTheSwitch) {
  testing::TempDir dir;
  dir.write("config/agents.json", R"({"version":1,"enabled":false,"cortex":null})");
  // Relative folders are resolved against the working directory, so it must be the temporary
  // folder before use_cortex runs.
  fs::current_path(dir.path());
  // notes does not exist, yet "notes/../brain" becomes brain, so the ".." is folded away without
  // visiting notes.
  auto made = settings::use_cortex(dir / "config", "notes/../brain", true);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(*made, dir / "brain");
  EXPECT_TRUE(fs::is_directory(dir / "brain/.quillvane"));
  EXPECT_EQ(dir.read("config/agents.json"),
            "{\n  \"version\": 1,\n  \"enabled\": false,\n  \"cortex\": \"" + (dir / "brain").string() + "\"\n}");

  auto missing = settings::use_cortex(dir / "config", "absent", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, (dir / "absent").string() + " is not a folder; pass --create to make a new cortex there");

  dir.write("file", "x");
  // file is a plain file, so no folder can be made below it. The message names the attempt and the
  // system's reason sits in causes.
  auto blocked = settings::use_cortex(dir / "config", (dir / "file/sub").string(), true);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "making a cortex in " + (dir / "file/sub").string());
  EXPECT_EQ(blocked.error().causes.size(), 1u);
  auto empty = settings::use_cortex(dir / "config", "", true);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "cannot make an empty path absolute");
}

TEST(AgentSettings, AgentCortexTreatsABlankStoredCortexAsUnset) {
  testing::TempDir dir;
  dir.write("agents.json", R"({"cortex":"   "})");
  // The stored value is three spaces and the first argument is empty, so the result falls through
  // to the last argument.
  auto got = settings::agent_cortex(std::nullopt, dir.path(), "/env");
  ASSERT_TRUE(got);
  EXPECT_EQ(**got, fs::path("/env"));
}

TEST(AgentSettings, KnownCortexesAndTheirEntries) {
  testing::TempDir dir;
  fs::create_directories(dir / "Notes");
  fs::create_directories(dir / "other");
  fs::create_symlink(dir / "Notes", dir / "link");
  dir.write("config/agents.json", R"({"cortex":")" + (dir / "Notes").string() + R"("})");
  dir.write("config/settings.json", R"({"recent_cortexes":[")" + (dir / "link").string() + R"(",")" +
                                        (dir / "notes").string() + R"(",")" + (dir / "other").string() + R"("]})");
  // Folders that differ in letter case are different folders; a link is its destination.
  std::vector<std::string> want{(dir / "Notes").string(), (dir / "notes").string(), (dir / "other").string()};
  // The stored cortex comes first, then the recent ones in file order. link resolves to Notes and
  // is dropped as a duplicate, while notes stays although no such folder was created.
  EXPECT_EQ(settings::known_cortexes(dir / "config"), want);

  dir.write("config/settings.json", R"({"recent_cortexes":null})");
  EXPECT_EQ(settings::known_cortexes(dir / "config"), std::vector<std::string>{(dir / "Notes").string()});

  lib::Paths paths;
  paths.config = dir / "config";
  auto list = lib::list_cortexes(paths);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Notes");
  EXPECT_TRUE(list[0].exists);
  EXPECT_TRUE(list[0].agents);
  EXPECT_FALSE(list[0].summary.indexed);
  // A folder that does not exist still yields an entry, named after the last part of its path.
  auto gone = lib::cortex_entry("/nowhere/x", std::nullopt, {});
  EXPECT_FALSE(gone.exists);
  EXPECT_FALSE(gone.agents);
  EXPECT_EQ(gone.name, "x");
}

TEST(AgentSettings, TimeAgo) {
  auto now = core::TimePoint(std::chrono::seconds(1'741'000'000));
  auto at = [&](std::int64_t ago) { return core::rfc3339_utc(1'741'000'000 - ago); };
  struct Case {
    std::string stamp;
    std::optional<std::string> want;
  };
  // Ages round down to the unit, so 3599 s is 59m and 3600 s is 1h, and a stamp in the future
  // counts as "just now". Fractions of a second are dropped: 10:06:40.5 is 3599.5 s ago but is
  // counted from 10:06:40, giving 1h. A stamp without a zone is taken as UTC.
  const Case cases[] = {
      {at(59), "just now"},     {at(60), "1m ago"},   {at(3599), "59m ago"},  {at(3600), "1h ago"},
      {at(86399), "23h ago"},   {at(86400), "1d ago"}, {at(-100), "just now"},
      {"2025-03-03", "11h ago"},  // midnight UTC; now is 2025-03-03T11:06:40Z
      {"2025-03-02", "1d ago"},
      {"2025-03-03T00:00:00", "11h ago"},
      {"2025-03-03T01:00:00+01:00", "11h ago"},
      {"2025-03-03T10:06:40.5Z", "1h ago"},
      {"2025-03-03 12:00", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(lib::time_ago(c.stamp, now), c.want);
  }
}

}  // namespace
}  // namespace qv
