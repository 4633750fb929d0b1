/*
 * Signs a checksum list with the installed minisign program, then gives verify_signature the
 * genuine signatures and altered keys, messages and signatures. Each refusal must carry its exact
 * message, so a wrong key, a mismatch and malformed input stay distinguishable.
 */
#include "agents/update/signature.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/process.h"
#include "testing/release_server.h"
#include "testing/temp_dir.h"

namespace qv::update {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Signs `message` with the minisign program and gives the .minisig text.
std::string minisign(const TempDir& dir, const std::string& message, const fs::path& key,
                     std::vector<std::string> extra = {}) {
  // Each call overwrites message and message.minisig in the same folder, so the signature is read
  // back before the next call replaces it.
  dir.write("message", message);
  std::vector<std::string> args = {"-S", "-q", "-s", key.string(), "-m", (dir / "message").string(), "-t", "quillvane 0.9.2"};
  args.insert(args.end(), extra.begin(), extra.end());
  auto ran = platform::run_child("minisign", args, std::chrono::seconds(20));
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and can't be used
  // in a function that returns a string.
  EXPECT_TRUE(ran && ran->exit_code == 0) << (ran ? ran->err : ran.error().message());
  return dir.read("message.minisig");
}

// Changes the first occurrence only. If `from` is missing, find gives npos and
// std::string::replace throws, so a case can't go on with unaltered text.
std::string replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(Signature, AMinisignSignatureOfTheReleaseKeyChecksOutAndAnythingChangedDoesNot) {
  TempDir dir;
  const std::string key = testing::release_test_public_key();
  const std::string list = "abc  quillvane-cli-v0.9.2-x86_64-unknown-linux-gnu.tar.gz\n";
  const std::string hashed = minisign(dir, list, testing::release_test_key());
  // With -l minisign signs the message itself; by default it signs a BLAKE2b hash of it. Both
  // forms must verify.
  const std::string legacy = minisign(dir, list, testing::release_test_key(), {"-l"});

  fs::create_directories(dir / "other");
  // -W makes a key without a password, so neither this call nor the signing below waits for one.
  auto made = platform::run_child("minisign", {"-G", "-W", "-p", (dir / "other/k.pub").string(), "-s",
                                               (dir / "other/k.key").string()}, std::chrono::seconds(20));
  ASSERT_TRUE(made && made->exit_code == 0);
  const std::string foreign = minisign(dir, list, dir / "other/k.key");
  const std::string pub = dir.read("other/k.pub");  // "untrusted comment: minisign public key <ID>\n..."
  // The key is new in each run, so its ID is read from the comment: adding 4 steps past "key ",
  // and the ID runs to the first newline.
  const auto id_at = pub.find("key ") + 4;
  const std::string foreign_id = pub.substr(id_at, pub.find('\n') - id_at);

  struct Case {
    const char* name;
    std::string key, message, signature;
    std::optional<std::string> error;
  } cases[] = {
      {"prehashed, minisign's default", key, list, hashed, std::nullopt},
      {"legacy", key, list, legacy, std::nullopt},
      {"another list", key, list + "x", hashed, "the signature doesn't match"},
      {"another trusted comment", key, list, replace(hashed, "quillvane 0.9.2", "quillvane 9.9.9"),
       "the signature doesn't match"},
      {"another key", key, list, foreign, "the signature is by another key (" + foreign_id + ")"},
      {"not a signature", key, list, "<html>not found</html>", "the signature is malformed"},
      {"an empty signature", key, list, "", "the signature is malformed"},
      {"a malformed key", "RWQ", list, hashed, "the release key of this build is malformed"},
      {"no key", "", list, hashed, "the release key of this build is malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = verify_signature(c.key, c.message, c.signature);
    if (!c.error) {
      // The streamed part is evaluated only when the expectation fails, so error() isn't called on
      // a success.
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), *c.error);
    }
  }
}

}  // namespace
}  // namespace qv::update
