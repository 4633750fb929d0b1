/*
 * Checks the overlay preference by going through real files in a temporary folder. The first test
 * overwrites one settings file with handwritten texts and compares what read_prefs makes of them.
 * The second lets write_prefs produce the file, pins its exact bytes and reads it back, so reader
 * and writer are held to one format.
 */
#include "tray/prefs.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace qv::tray {
namespace {

TEST(TrayPrefs, ReadsTheOverlaySettingAndCountsEverythingUnusableAsOn) {
  struct Case {
    const char* text;
    bool overlay;
  };
  // The setting may also come as a one-element array: [false] turns the overlay off, while [false,
  // true] is unusable and counts as on. A repeated key spoils the object even when both values
  // agree.
  const Case cases[] = {
      {"{}", true},
      {"[]", true},
      {R"({"overlay": false})", false},
      {"[false]", false},
      {R"({"overlay": true})", true},
      {R"({"overlay": null})", true},
      {R"({"overlay": 0})", true},
      {R"({"overlay": "false"})", true},
      {R"({"overlay": false, "overlay": false})", true},
      {R"({"overlay": false}x)", true},
      {R"({"overlay": false, "other": 1})", false},
      {"[false, true]", true},
      {"   \n", true},
      {"", true},
      {"not json", true},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    dir.write("tray-settings.json", c.text);
    EXPECT_EQ(read_prefs(dir / "tray-settings.json"), c.overlay) << c.text;
  }
  EXPECT_TRUE(read_prefs(dir / "missing.json"));
  // The byte 0xFF cannot occur in UTF-8.
  dir.write("bad.json", "{\"overlay\": \xff}");
  EXPECT_TRUE(read_prefs(dir / "bad.json"));
}

TEST(TrayPrefs, WritesTheExactFileThatReadsBack) {
  testing::TempDir dir;
  ASSERT_TRUE(write_prefs(dir / "tray-settings.json", Prefs{false}));
  const std::string text = dir.read("tray-settings.json");
  EXPECT_EQ(text, "{\n  \"overlay\": false\n}");
  // 2 for the brace and newline, 18 for the indented member, 2 for the end.
  EXPECT_EQ(text.size(), 22u);
  EXPECT_FALSE(read_prefs(dir / "tray-settings.json"));
  ASSERT_TRUE(write_prefs(dir / "tray-settings.json", Prefs{true}));
  EXPECT_TRUE(read_prefs(dir / "tray-settings.json"));
  // A folder in the file's place cannot be written: the error names the file.
  std::filesystem::create_directories(dir / "taken" / "x");
  auto failed = write_prefs(dir / "taken", Prefs{false});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text().find("couldn't write"), std::string::npos) << failed.error().text();
}

}  // namespace
}  // namespace qv::tray
