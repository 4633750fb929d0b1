/*
 * Checks how themes are found, recorded and compared, using real files in temporary folders. The
 * themes on offer come from the themes folder, while the current choice is kept apart in
 * theme.json. That file is rewritten only for a different value, by the rules of the JSON equality
 * tested last: key order doesn't matter, but 1 and 1.0 differ.
 */
#include "desktop/theme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "testing/temp_dir.h"

namespace qv::desktop {
namespace {

// Takes valid JSON only: the result is dereferenced without a check.
json::Value parse(std::string_view text) { return *json::parse(text); }

TEST(Theme, ListsOnlyReadableJsonFilesByIdInByteOrder) {
  testing::TempDir config;
  EXPECT_TRUE(theme::list(config.path()).empty());  // no themes folder yet
  config.write("themes/dark.json", R"({"base":"dark"})");
  config.write("themes/Light.json", R"({"base":"light"})");
  config.write("themes/notes.txt", "{}");
  config.write("themes/Blue.JSON", "{}");
  config.write("themes/broken.json", "{");
  config.write("themes/empty.json", "");
  std::filesystem::create_directories(config / "themes/folder.json");
  // A name that isn't valid UTF-8 is left out too.
  config.write(std::string("themes/\xff\xfe.json"), "{}");
  auto files = theme::list(config.path());
  ASSERT_EQ(files.size(), 2u);
  // In byte order 'L' (0x4C) comes before 'd' (0x64).
  EXPECT_EQ(files[0].id, "Light");
  EXPECT_EQ(files[1].id, "dark");
  EXPECT_EQ(files[1].theme, parse(R"({"base":"dark"})"));
}

TEST(Theme, RecordsAChoiceOnlyWhenItChanged) {
  testing::TempDir config;
  EXPECT_FALSE(theme::read(config.path()));
  ASSERT_TRUE(theme::write_if_changed(config.path(), parse(R"({"b":2,"a":1})")));
  EXPECT_EQ(config.read("theme.json"), "{\n  \"b\": 2,\n  \"a\": 1\n}\n");
  auto before = std::filesystem::last_write_time(config / "theme.json");
  // The pause lets a rewrite show as a later time stamp.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(theme::write_if_changed(config.path(), parse(R"({"a":1,"b":2})")));
  EXPECT_EQ(std::filesystem::last_write_time(config / "theme.json"), before);
  // 1.0 isn't 1, so this one is written, with its own key order.
  ASSERT_TRUE(theme::write_if_changed(config.path(), parse(R"({"a":1.0,"b":2})")));
  EXPECT_EQ(config.read("theme.json"), "{\n  \"a\": 1.0,\n  \"b\": 2\n}\n");
  config.write("theme.json", " \n\t");
  EXPECT_FALSE(theme::read(config.path()));
}

TEST(Theme, JsonEqualityIgnoresKeyOrderButNotNumberKinds) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {R"({"a":1,"b":[1,2]})", R"({"b":[1,2],"a":1})", true},
      {R"([1,2])", R"([2,1])", false},
      {"1", "1.0", false},
      {"-1", "-1", true},
      {R"("x")", R"("x")", true},
      {R"({"a":1})", R"({"a":1,"b":null})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(theme::same_json(parse(c.a), parse(c.b)), c.same);
  }
}

}  // namespace
}  // namespace qv::desktop
