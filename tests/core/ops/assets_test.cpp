/*
 * Runs import_asset and read_asset on a real cortex in a temporary directory. Both results are
 * flattened to one string, the value or the error message, so a table can hold successes and
 * refusals in the same column. The cortex root is the folder `c` inside that directory, which
 * leaves room beside it for files that must stay out of reach, and the tests look at the disk as
 * well as at the returned text.
 */
#include "core/ops/assets.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/access.h"
#include "core/cortex.h"
#include "core/folders.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

// `dir` must stay declared before `cortex`: the constructor builds the cortex inside it, and
// members are destroyed in reverse order, so the cortex is released before its directory.
class AssetsTest : public ::testing::Test {
 protected:
  AssetsTest() : cortex(Cortex::assemble({core::init_cortex(dir / "c").value()})) {}
  std::string import(std::string_view name, std::string_view bytes) {
    auto r = cortex->import_asset(Actor::human(), name, bytes);
    return r ? *r : r.error().message();
  }
  testing::TempDir dir;
  std::shared_ptr<Cortex> cortex;
};

// Only the part after the last slash or backslash counts, and it is split at its last dot.
// "archive.tar.gz" gives the stem "archive.tar", whose dot becomes a hyphen, and the extension
// "gz". A stem with nothing usable becomes "file", and punctuation in an extension is dropped, so
// p-n-g ends as png. The leading dot of .gitignore does not start an extension.
TEST_F(AssetsTest, ImportNamesAndRefusals) {
  struct Case {
    const char* name;
    const char* result;
  };
  const Case cases[] = {
      {"Screen Shot 2024.PNG", "assets/screen-shot-2024.png"},
      {"C:\\Users\\me\\photo.jpeg", "assets/photo.jpeg"},
      {"/home/me/archive.tar.gz", "assets/archive-tar.gz"},
      {"!!!.png", "assets/file.png"},
      {"x.p-n-g", "assets/x.png"},
      {"notes.md", "invalid input: notes.md needs a file extension other than .md"},
      {"notes.MD", "invalid input: notes.MD needs a file extension other than .md"},
      {"README", "invalid input: README needs a file extension other than .md"},
      {".gitignore", "invalid input: .gitignore needs a file extension other than .md"},
      {"dir/trailing.", "invalid input: trailing. needs a file extension other than .md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The name doubles as the contents, so each row has different bytes and none can be answered
    // with an earlier row's file.
    EXPECT_EQ(import(c.name, c.name), c.result);
  }
  auto agent = cortex->import_asset(Actor::agent("codex"), "a.png", "x");
  ASSERT_FALSE(agent);
  EXPECT_EQ(agent.error().message(), "access denied: only the app adds files to assets/");
  // The refusal has to come before anything is written.
  EXPECT_FALSE(fs::exists(cortex->root() / "assets/a.png"));
}

// Numbering starts at 2 and goes on past names taken by other contents: "three" finds both the
// plain name and -2 in use. Importing "one" again returns the existing path instead of making a
// copy.
TEST_F(AssetsTest, SameBytesReuseTheFileOthersGetTheNextName) {
  EXPECT_EQ(import("Screen Shot 2024.PNG", "one"), "assets/screen-shot-2024.png");
  EXPECT_EQ(import("Screen Shot 2024.PNG", "one"), "assets/screen-shot-2024.png");
  EXPECT_EQ(import("Screen Shot 2024.PNG", "two"), "assets/screen-shot-2024-2.png");
  EXPECT_EQ(import("Screen Shot 2024.PNG", "three"), "assets/screen-shot-2024-3.png");
  EXPECT_EQ(dir.read("c/assets/screen-shot-2024.png"), "one");
  EXPECT_EQ(dir.read("c/assets/screen-shot-2024-2.png"), "two");
}

TEST_F(AssetsTest, ImportNeverWritesThroughALink) {
  // The link dangles, so an existence check that follows links would call the name free, and
  // writing to it would create the file outside the cortex. The link itself has to count as taken.
  fs::create_symlink(dir / "outside.png", cortex->root() / "assets/a.png");
  EXPECT_EQ(import("a.png", "x"), "assets/a-2.png");
  EXPECT_FALSE(fs::exists(dir / "outside.png"));
}

// All the threads ask for the same name with different contents. If two of them settled on the
// same free name, one file would overwrite the other and the contents read back below would not
// match.
TEST_F(AssetsTest, ConcurrentImportsOfDifferentFilesStayApart) {
  // Sized up front so that each thread writes only its own element; growing the vector while they
  // run would move the strings under them.
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] { got[i] = import("a.png", "content " + std::to_string(i)); });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < got.size(); ++i) {
    // On failure the string is an error message, which must not be used as a path below.
    ASSERT_TRUE(got[i].starts_with("assets/a")) << got[i];
    EXPECT_EQ(dir.read("c/" + got[i]), "content " + std::to_string(i));
  }
}

TEST_F(AssetsTest, ReadAsset) {
  dir.write("c/assets/diagram.svg", "<svg/>");
  // The upper-case extension matters: the file is still refused as a note.
  dir.write("c/memory/a.MD", "note");
  dir.write("secret.txt", "secret");
  dir.write("c/.quillvane/token.txt", "token");
  fs::create_symlink(dir / "secret.txt", cortex->root() / "assets/escape.txt");
  fs::create_symlink(cortex->root() / ".quillvane/token.txt", cortex->root() / "assets/private.txt");
  fs::create_symlink(cortex->root() / "memory/a.MD", cortex->root() / "assets/note.txt");
  fs::create_symlink(cortex->root() / "assets/diagram.svg", cortex->root() / "assets/alias.svg");
  // This one links a directory, so the link is in the middle of the path that is read; the error
  // then names the link as well as the path.
  fs::create_symlink(dir.path(), cortex->root() / "assets/linked");

  auto text = [&](std::string_view rel) {
    auto r = cortex->read_asset(rel);
    return r ? *r : r.error().message();
  };
  EXPECT_EQ(text("assets/diagram.svg"), "<svg/>");
  EXPECT_EQ(text("memory/a.MD"), "invalid path: memory/a.MD is a note");
  EXPECT_EQ(text("../secret.txt"), "invalid path: ../secret.txt");
  // No link is followed, whether it leads out, into the private folder, to a note or to an asset.
  EXPECT_EQ(text("assets/escape.txt"), "invalid path: assets/escape.txt is a symbolic link");
  EXPECT_EQ(text("assets/linked/secret.txt"), "invalid path: assets/linked/secret.txt goes through the symbolic link assets/linked");
  EXPECT_EQ(text("assets/private.txt"), "invalid path: assets/private.txt is a symbolic link");
  EXPECT_EQ(text("assets/note.txt"), "invalid path: assets/note.txt is a symbolic link");
  EXPECT_EQ(text("assets/alias.svg"), "invalid path: assets/alias.svg is a symbolic link");
  EXPECT_EQ(text("assets/none.png"), "note not found: assets/none.png");
}

}  // namespace
}  // namespace qv
