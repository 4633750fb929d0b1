#include "core/cortex.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/clock.h"
#include "core/folders.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

class CortexTest : public ::testing::Test {
 protected:
  CortexTest() : cortex(Cortex::assemble({core::init_cortex(dir / "cortex").value()})) {}
  const fs::path& root() const { return cortex->root(); }
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  testing::TempDir dir;
  std::shared_ptr<Cortex> cortex;
};

TEST_F(CortexTest, ResolveAnchorsOrRefusesPaths) {
  struct Case {
    const char* input;
    const char* resolved;  // null: refused
  };
  const Case cases[] = {
      {"", nullptr},
      {".", nullptr},
      {"./", nullptr},
      {"./memory/a.md", "memory/a.md"},
      {"memory//a.md", "memory/a.md"},
      {"memory\\a.md", "memory/a.md"},
      {"memory/../facts/x.md", nullptr},
      {"..", nullptr},
      {"/memory/a.md", nullptr},
      {"\\memory\\a.md", nullptr},
      {"C:\\notes\\a.md", nullptr},
      {"c:notes", nullptr},
      {"\\\\server\\share\\a.md", nullptr},
      {"\\\\?\\C:\\a.md", nullptr},
      {".quillvane", nullptr},
      {".quillvane/index.sqlite", nullptr},
      {"./.quillvane/x", nullptr},
      {"notes/.quillvane/x.md", "notes/.quillvane/x.md"},
      {".trash/memory/a.md", ".trash/memory/a.md"},
      {"a:b.md", nullptr},
      {"notes/a:b.md", "notes/a:b.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = cortex->resolve(c.input);
    if (c.resolved == nullptr) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), std::string("invalid path: ") + c.input);
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, root() / c.resolved);
    }
  }
}

TEST_F(CortexTest, ResolveRefusesNulCharacters) {
  for (std::string_view bad : {std::string_view("..\0/x.md", 8), std::string_view(".quillvane\0x/a", 15),
                               std::string_view("a.md\0", 5)}) {
    auto r = cortex->resolve(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail(), bad);
  }
}

TEST_F(CortexTest, ReadsGiveNotFoundAndRefuseBrokenText) {
  auto missing = cortex->read_text("memory/none.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "note not found: memory/none.md");

  dir.write("cortex/memory/bin.md", std::string("ok \xff\xfe", 5));
  auto text = cortex->read_text("memory/bin.md");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(), "io error: stream did not contain valid UTF-8");
  EXPECT_EQ(cortex->read_bytes("memory/bin.md").value(), std::string("ok \xff\xfe", 5));

  auto folder = cortex->read_text("memory");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind(), CoreError::Kind::Io);
}

TEST_F(CortexTest, WriteCreatesFoldersAndMoveRenames) {
  ASSERT_TRUE(cortex->write_file("Projects/deep/a.md", "hello"));
  EXPECT_EQ(cortex->read_text("Projects/deep/a.md").value(), "hello");
  EXPECT_TRUE(cortex->exists("Projects/deep"));
  EXPECT_FALSE(cortex->exists("../cortex"));

  ASSERT_TRUE(cortex->move_file("Projects/deep/a.md", "Archive/2025/a.md"));
  EXPECT_EQ(cortex->read_text("Archive/2025/a.md").value(), "hello");
  EXPECT_FALSE(cortex->exists("Projects/deep/a.md"));

  auto gone = cortex->move_file("Projects/deep/a.md", "x.md");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "note not found: Projects/deep/a.md");
  EXPECT_EQ(cortex->move_file("a.md", "../x.md").error().message(), "invalid path: ../x.md");

  // A move never replaces another file.
  ASSERT_TRUE(cortex->write_file("b.md", "b"));
  EXPECT_EQ(cortex->move_file("Archive/2025/a.md", "b.md").error().message(), "invalid input: b.md already exists");
  EXPECT_EQ(cortex->read_text("b.md").value(), "b");
  EXPECT_EQ(cortex->read_text("Archive/2025/a.md").value(), "hello");
}

TEST_F(CortexTest, LinksAreNeitherFollowedNorCountedAsNotes) {
  dir.write("outside/s.md", "secret");
  fs::create_symlink(dir / "outside/s.md", root() / "memory/s.md");
  fs::create_symlink(dir / "outside", root() / "Linked");
  EXPECT_EQ(cortex->read_text("memory/s.md").error().message(), "invalid path: memory/s.md is a symbolic link");
  EXPECT_EQ(cortex->write_file("Linked/s.md", "x").error().message(),
            "invalid path: Linked/s.md goes through the symbolic link Linked");
  EXPECT_EQ(cortex->type_of("Linked").error().message(), "invalid path: Linked is a symbolic link");
  for (const char* rel : {"memory/s.md", "Linked", "Linked/s.md"}) {
    SCOPED_TRACE(rel);
    EXPECT_FALSE(cortex->exists(rel));
    EXPECT_FALSE(cortex->file_stamp(rel));
  }
  // A link takes its own name; the names behind it are none of the cortex's.
  EXPECT_TRUE(cortex->taken("memory/s.md"));
  EXPECT_FALSE(cortex->taken("Linked/s.md"));
  EXPECT_TRUE(cortex->list_files("Linked").empty());
  EXPECT_TRUE(cortex->list_names("Linked").empty());
  EXPECT_EQ(dir.read("outside/s.md"), "secret");
}

TEST_F(CortexTest, ListFilesWalksVisibleRegularFiles) {
  dir.write("cortex/Projects/a.md", "");
  dir.write("cortex/Projects/sub/b.md", "");
  dir.write("cortex/Projects/.git/config", "");
  dir.write("cortex/Projects/.hidden.md", "");
  dir.write("cortex/.trash/memory/old.md", "");
  dir.write("cortex/elsewhere/c.md", "");
  fs::create_symlink(root() / "elsewhere", root() / "Projects/linked");
  fs::create_symlink(root() / "elsewhere/c.md", root() / "Projects/c.md");

  EXPECT_EQ(sorted(cortex->list_files("Projects")), (std::vector<std::string>{"Projects/a.md", "Projects/sub/b.md"}));
  EXPECT_EQ(cortex->list_files(".trash"), std::vector<std::string>{".trash/memory/old.md"});
  EXPECT_TRUE(cortex->list_files("nowhere").empty());
  EXPECT_TRUE(cortex->list_files("..").empty());
}

TEST_F(CortexTest, FileStampAndTouch) {
  EXPECT_FALSE(cortex->file_stamp("memory/none.md"));
  EXPECT_TRUE(cortex->file_stamp("memory"));  // folders have stamps too
  dir.write("cortex/memory/a.md", "12345");
  {
    testing_hooks::ScopedClock clock(std::int64_t{1772352900});
    cortex->touch("memory/a.md");
    cortex->touch("memory/none.md");  // ignored
  }
  auto stamp = cortex->file_stamp("memory/a.md");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->first, 1772352900LL * 1'000'000'000);
  EXPECT_EQ(stamp->second, 5);
  EXPECT_FALSE(fs::exists(root() / "memory/none.md"));
}

TEST_F(CortexTest, RelativePath) {
  EXPECT_EQ(core::relative_path(*cortex, root() / "memory/a.md"), "memory/a.md");
  EXPECT_EQ(core::relative_path(*cortex, root()), "");
  EXPECT_EQ(core::relative_path(*cortex, root().parent_path() / "other/a.md"), std::nullopt);
  EXPECT_EQ(core::relative_path(*cortex, root().string() + "x/a.md"), std::nullopt);
  EXPECT_EQ(core::relative_path(*cortex, root() / "a\xff.md"), "a\xEF\xBF\xBD.md");
}

TEST_F(CortexTest, WakeEmbedderReachesAnAttachedWorker) {
  cortex->wake_embedder();  // no worker: nothing happens
  auto [sender, receiver] = core::make_wake_channel();
  cortex->set_wake_sender(std::move(sender));
  cortex->wake_embedder();
  cortex->wake_embedder();
  EXPECT_EQ(receiver.receive_for(std::chrono::seconds(5)), core::WakeReceiver::Received::message);
  EXPECT_EQ(receiver.drain(), 1u);
  cortex.reset();  // the last sender goes with the handle
  EXPECT_EQ(receiver.receive_for(std::chrono::seconds(5)), core::WakeReceiver::Received::closed);
}

TEST_F(CortexTest, UndoNumbersAndLeaseHolder) {
  EXPECT_EQ(cortex->take_undo_number(), 1u);
  EXPECT_EQ(cortex->take_undo_number(), 2u);
  EXPECT_EQ(cortex->lease_holder_id().size(), 26u);
  auto other = Cortex::assemble({root()});
  EXPECT_NE(other->lease_holder_id(), cortex->lease_holder_id());
  EXPECT_FALSE(cortex->holds_lease());
}

}  // namespace
}  // namespace qv
