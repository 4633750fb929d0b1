/*
 * Checks two pieces of string work behind an update, with no server or files: building a release's
 * addresses, and finding an archive's hash in the checksum list.
 */
#include "agents/update/update.h"

#include <gtest/gtest.h>

namespace qv::update {
namespace {

TEST(Update, ReleaseAddressesFollowTheServersLayout) {
  const auto r = release_files("https://dl.example", "0.9.2");
  EXPECT_EQ(r.folder, "https://dl.example/v0.9.2");
  EXPECT_EQ(r.stem, "quillvane-cli-v0.9.2-x86_64-unknown-linux-gnu");
  EXPECT_EQ(r.archive, "https://dl.example/v0.9.2/quillvane-cli-v0.9.2-x86_64-unknown-linux-gnu.tar.gz");
  EXPECT_EQ(r.checksums, "https://dl.example/v0.9.2/checksums.txt");
  EXPECT_EQ(r.signature, "https://dl.example/v0.9.2/checksums.txt.minisig");
  const auto app = release_files("https://dl.example", "0.9.2", Package::app);
  EXPECT_EQ(app.stem, "quillvane-app-v0.9.2-x86_64-unknown-linux-gnu");
  EXPECT_EQ(app.archive, "https://dl.example/v0.9.2/quillvane-app-v0.9.2-x86_64-unknown-linux-gnu.tar.gz");
  // Both packages share one checksum list, so the archive's name has to pick the right line from
  // it.
  EXPECT_EQ(app.checksums, r.checksums);
}

// A space or a tab must end the hash, and a * may mark the name, so "3300" run into the name gives
// nothing. The hash comes back in lower case (CC33 as cc33), but the name must match in case. The
// first matching line wins: dd44, not ee55. A carriage return or a missing last newline does no
// harm.
TEST(Update, TheChecksumLineNamingTheArchiveGivesItsHash) {
  const std::string name = "quillvane-cli-v0.9.2-x86_64-unknown-linux-gnu.tar.gz";
  struct Case {
    const char* label;
    std::string list;
    std::optional<std::string> hash;
  } cases[] = {
      {"two spaces", "aa11  " + name + "\n", "aa11"},
      {"binary marker", "bb22 *" + name + "\r\n", "bb22"},
      {"upper case hash", "CC33  " + name, "cc33"},
      {"first of two", "dd44  " + name + "\nee55  " + name + "\n", "dd44"},
      {"another file first", "ff66  other.tar.gz\n0077  " + name + "\n", "0077"},
      {"name in another case", "1188  QUILLVANE-cli-v0.9.2-x86_64-unknown-linux-gnu.tar.gz\n", std::nullopt},
      {"a tab", "2299\t" + name + "\n", "2299"},
      {"no white space", "3300" + name + "\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(expected_hash(c.list, name), c.hash) << c.label;
}

}  // namespace
}  // namespace qv::update
