/*
 * Checks the SHA-256 helpers against known digests, and a file's digest against that of the same
 * bytes in memory.
 */
#include "base/hash.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace qv {
namespace {

TEST(HashTest, Sha256IsLowerCaseHex) {
  EXPECT_EQ(core::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(core::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HashTest, AFileIsHashedBlockByBlockLikeItsWholeContent) {
  testing::TempDir dir;
  // The odd length leaves a partial last block for any power-of-two block size above one.
  std::string content(200 * 1024 + 17, '\0');
  // The bytes repeat every 251 positions, so neighbouring blocks of a power-of-two size differ and
  // a skipped or repeated block would change the digest.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  dir.write("archive", content);
  EXPECT_EQ(core::sha256_file_hex(dir / "archive"), core::sha256_hex(content));
  auto missing = core::sha256_file_hex(dir / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, IoKind::not_found);
}

}  // namespace
}  // namespace qv
