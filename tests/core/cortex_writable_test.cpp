// A cortex whose folder went away, can't be written, or sits on a full disk: writes are refused
// with what stopped them, reads go on, and a full disk heals once there is room.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "core/cortex.h"
#include "core/index/index.h"
#include "core/index/reads.h"
#include "core/index/sync.h"
#include "core/ops/ops_memory.h"
#include "core/query/search.h"
#include "core/support/private_mount.h"
#include "platform/disk_room.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

const Actor kAgent = Actor::agent("t");

Result<NoteSummary> remember(Cortex& cortex, std::string title) {
  return write_memory(cortex, kAgent, NewMemory{.content = "body of " + title, .title = std::move(title)});
}

std::vector<std::string> indexed_paths(Cortex& cortex) {
  auto guard = cortex.lock_index();
  return index::all_paths(*guard).value();
}

// The bytes the index takes on disk: the database and its log.
std::uintmax_t index_bytes(const fs::path& root) {
  std::uintmax_t total = 0;
  for (const char* name : {"index.sqlite", "index.sqlite-wal"}) {
    std::error_code ec;
    const auto size = fs::file_size(root / ".quillvane" / name, ec);
    if (!ec) total += size;
  }
  return total;
}

// A note of `bytes` of words from a vocabulary of a few thousand, as notes are written.
std::string large_note(std::size_t bytes, unsigned seed) {
  static const std::vector<std::string> words = [] {
    std::mt19937 random(0);
    std::vector<std::string> out(4000);
    for (auto& word : out) {
      for (std::size_t length = 3 + random() % 8; word.size() < length;) word.push_back(static_cast<char>('a' + random() % 26));
    }
    return out;
  }();
  std::mt19937 random(seed);
  std::string text = "# Large " + std::to_string(seed) + "\n\n";
  while (text.size() < bytes) text += words[random() % words.size()] + (random() % 12 == 0 ? "\n" : " ");
  return text;
}

// Writes into `path` until the disk under it is full.
void fill(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  const std::string block(64 * 1024, 'x');
  while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
  }
}

TEST(CortexWritableTest, AGoneCortexIsNotMadeAgainByAWrite) {
  struct Case {
    const char* name;
    bool made_again;  // another folder now stands at the cortex's path
  };
  for (const Case& c : {Case{"deleted", false}, Case{"replaced", true}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    auto cortex = Cortex::open(dir / "c").value();
    fs::remove_all(cortex->root());
    if (c.made_again) fs::create_directory(cortex->root());

    auto written = remember(*cortex, "Plan");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "io error: couldn't write memory/Plan.md: the cortex " +
                                             cortex->root().string() + " is gone (deleted or moved away while in use)");
    EXPECT_EQ(fs::exists(cortex->root()), c.made_again);
    if (c.made_again) {
      EXPECT_TRUE(fs::is_empty(cortex->root()));
    }
  }
}

TEST(CortexWritableTest, AReadOnlyCortexWithAnIndexIsServedWithoutWrites) {
  testing::TempDir dir;
  {
    auto cortex = Cortex::open(dir / "c").value();
    ASSERT_TRUE(remember(*cortex, "Deploy bake time"));
  }
  auto mount = testing::PrivateMount::read_only(dir / "c");
  if (!mount) GTEST_SKIP() << "this process may not mount a read-only folder";

  ::testing::internal::CaptureStderr();
  auto cortex = Cortex::open(dir / "c");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(cortex) << cortex.error().message();
  const std::string root = (*cortex)->root().string();
  EXPECT_EQ(err, "quillvane: " + root + " can't be written: Read-only file system (os error 30); serving its notes "
                 "as last indexed, without writes\n");

  const auto found = ops::search(**cortex, SearchQuery{.query = "bake"});
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_EQ(found->hits.size(), 1u);
  EXPECT_EQ(found->hits[0].path, "memory/Deploy bake time.md");

  auto written = remember(**cortex, "Plan");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "io error: couldn't write memory/Plan.md: the cortex " + root +
                                           " can't be written: Read-only file system (os error 30)");
}

TEST(CortexWritableTest, AReadOnlyCortexWithoutAnIndexSaysWhichFolderCannotBeWritten) {
  struct Case {
    const char* name;
    std::vector<const char*> folders;  // made before the cortex became read-only
    const char* unwritable;
  };
  const Case cases[] = {
      {"no folders yet", {}, "memory"},
      {"folders but no index", {"memory", "decisions", "facts", "assets", ".quillvane"}, ".quillvane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    dir.write("c/Ideas/a.md", "# A\n");
    for (const char* folder : c.folders) fs::create_directories(dir / "c" / folder);
    auto mount = testing::PrivateMount::read_only(dir / "c");
    if (!mount) GTEST_SKIP() << "this process may not mount a read-only folder";

    auto cortex = Cortex::open(dir / "c");
    ASSERT_FALSE(cortex);
    const std::string folder = (fs::canonical(dir / "c") / c.unwritable).string();
    EXPECT_EQ(cortex.error().message(), c.folders.empty()
                                            ? "io error: couldn't create " + folder + ": Read-only file system (os error 30)"
                                            : "io error: " + folder + " can't be written: Read-only file system (os error 30)");
  }
}

TEST(CortexWritableTest, RemovingLargeNotesGivesTheirRoomBack) {
  testing::TempDir dir;
  auto cortex = Cortex::open(dir / "c").value();
  for (unsigned n = 0; n < 3; ++n) dir.write("c/Ideas/" + std::to_string(n) + ".md", large_note(1024 * 1024, n));
  dir.write("c/Ideas/small.md", "# Small\n");
  ASSERT_TRUE(sync(*cortex));
  const auto full = index_bytes(cortex->root());

  for (unsigned n = 0; n < 3; ++n) fs::remove(dir / ("c/Ideas/" + std::to_string(n) + ".md"));
  ASSERT_TRUE(sync(*cortex));
  EXPECT_EQ(indexed_paths(*cortex), std::vector<std::string>{"Ideas/small.md"});
  EXPECT_LT(index_bytes(cortex->root()), full / 8) << "from " << full;
}

TEST(CortexWritableTest, AFullDiskIsServedWithoutWritesUntilThereIsRoom) {
  enum class Left { closed_index, log_behind };
  struct Case {
    const char* name;
    Left left;
  };
  for (const Case& c : {Case{"a closed index", Left::closed_index}, Case{"a log left behind", Left::log_behind}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    fs::create_directory(dir / "disk");
    auto disk = testing::PrivateMount::tmpfs(dir / "disk", 20 << 20);
    if (!disk) GTEST_SKIP() << "this process may not mount a small file system";
    const fs::path root = dir / "disk/c";
    const auto note = [](unsigned n) { return "memory/" + std::to_string(n) + ".md"; };
    if (c.left == Left::closed_index) {
      for (unsigned n = 0; n < 3; ++n) dir.write("disk/c/" + note(n), large_note(1 << 20, n));
      Cortex::open(root).value().reset();
    } else {
      // What an agent's session leaves when the disk filled up under it: notes written one by
      // one, their commits still in the log (the database file had no room to take them), and
      // the process gone without closing the index.
      auto writer = Cortex::open(dir / "w").value();
      (void)writer->lock_index()->db().execute("PRAGMA wal_autocheckpoint = 0");
      for (unsigned n = 0; n < 3; ++n) {
        dir.write("w/" + note(n), large_note(1 << 20, n));
        ASSERT_TRUE(sync_path(*writer, note(n)));
      }
      fs::create_directories(root / ".quillvane");
      fs::copy(dir / "w/memory", root / "memory");
      for (const char* name : {"index.sqlite", "index.sqlite-wal"}) fs::copy_file(dir / "w/.quillvane" / name, root / ".quillvane" / name);
    }
    fill(dir / "disk/ballast");
    // The person deletes the large notes: the room they leave is less than taking them out of the
    // index needs.
    for (unsigned n = 0; n < 3; ++n) fs::remove(root / note(n));
    const std::uint64_t freed = platform::room_on_disk(root).value();

    const auto open = [&] {
      ::testing::internal::CaptureStderr();
      auto opened = Cortex::open(root);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                "quillvane: the disk of " + root.string() +
                    " is full: serving its notes as last indexed, without writes, until there is room\n");
      return opened;
    };
    {
      auto opened = open();
      ASSERT_TRUE(opened) << opened.error().message();
      EXPECT_EQ(indexed_paths(**opened).size(), 3u);
      auto refused = remember(**opened, "Plan");
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().message(), "io error: couldn't write memory/Plan.md: the disk of the cortex " +
                                               root.string() + " is full; free some space to write again");
      EXPECT_FALSE(fs::exists(root / "memory/Plan.md"));
    }
    // Neither opening nor closing took more than a few pages (the logs' shared memory, a new usage
    // log) of the room freed.
    EXPECT_GE(platform::room_on_disk(root).value() + (256 << 10), freed) << "the index took the room freed for it";

    auto opened = open();
    ASSERT_TRUE(opened) << opened.error().message();
    Cortex& cortex = **opened;
    fs::remove(dir / "disk/ballast");
    auto written = remember(cortex, "Plan");
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(indexed_paths(cortex), std::vector<std::string>{"memory/Plan.md"});
    EXPECT_LT(index_bytes(root), 1u << 20);
  }
}

}  // namespace
}  // namespace qv
