/*
 * Checks how version texts are split and ordered, and how a program's version is read from what it
 * prints.
 */
#include "agents/state/version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace qv::lib {
namespace {

TEST(Version, ParseAndOrder) {
  // Parts are split at dots, and one that is empty, starts with a space or overflows 64 bits
  // counts as 0.
  EXPECT_EQ(parse_version("0.9.1"), (std::vector<std::uint64_t>{0, 9, 1}));
  EXPECT_EQ(parse_version(""), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(parse_version("1.2."), (std::vector<std::uint64_t>{1, 2, 0}));
  EXPECT_EQ(parse_version(" 1.2"), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(parse_version("99999999999999999999.1"), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_FALSE(version_less("0.10.0", "0.9.9"));
  // When the shared parts are equal the shorter list is less: {1,2} comes before {1,2,0}.
  EXPECT_TRUE(version_less("1.2", "1.2.0"));
  EXPECT_FALSE(version_less("1.2.0", "1.2"));
  EXPECT_FALSE(version_less("0.9.1-beta", "0.9.1+abc"));
  // "V2" is not a number and counts as 0, so 0.0 is compared with 1.0.
  EXPECT_TRUE(version_less("V2.0", "1.0"));
  EXPECT_TRUE(version_less("", "0.0.1"));
  EXPECT_FALSE(version_less("", "0"));
}

TEST(Version, AsksAnExecutable) {
  testing::TempDir dir;
  struct Case {
    std::string script;
    std::optional<std::string> want;
  };
  // An answer needs the lowercase name, text after it and exit status 0.
  const Case cases[] = {
      {"echo 'quillvane 0.9.1'", "0.9.1"},
      {"echo 'quillvane-mcp 0.8.0'", "0.8.0"},
      {"echo 'quillvane 0.9.1 (build 5)'", "0.9.1 (build 5)"},
      {"echo quillvane", std::nullopt},
      {"echo 'Quillvane 0.9.1'", std::nullopt},
      {"echo 'quillvane 0.9.1'; exit 1", std::nullopt},
      {"read line; echo \"quillvane $line\"", std::nullopt},  // input is empty, so nothing follows the name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    dir.write("probe", "#!/bin/sh\n" + c.script + "\n");
    ::chmod((dir / "probe").c_str(), 0755);
    EXPECT_EQ(exe_version(dir / "probe"), c.want);
  }
  EXPECT_EQ(exe_version(dir / "absent"), std::nullopt);
}

}  // namespace
}  // namespace qv::lib
