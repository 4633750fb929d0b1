/*
 * Builds folder trees on disk and checks what tree_listing shows, in which order and with which
 * JSON fields. A small helper flattens the nested entries into one line, so that order and nesting
 * can be compared as a string. The last test passes the listing on to order_by_created, which
 * rearranges it in place.
 */
#include "core/ops/tree.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/cortex.h"
#include "core/folders.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

// "name" for files, "name/" for folders, children in brackets.
std::string shape(const std::vector<TreeEntry>& list) {
  std::string out;
  for (const auto& e : list) {
    if (!out.empty()) out += " ";
    out += e.name + (e.is_dir ? "/" : "");
    // Empty folders get no brackets, so "facts/" means a folder without visible children.
    if (!e.children.empty()) out += "[" + shape(e.children) + "]";
  }
  return out;
}

class TreeTest : public ::testing::Test {
 protected:
  TreeTest() : cortex(Cortex::assemble({core::init_cortex(dir / "c").value()})) {}
  testing::TempDir dir;
  std::shared_ptr<Cortex> cortex;
};

TEST_F(TreeTest, TopLevelOrderAndWhatIsShown) {
  dir.write("c/Zeta.md", "");
  dir.write("c/alpha.md", "");
  dir.write("c/Projects/README.MD", "");
  dir.write("c/Projects/notes.txt", "");
  dir.write("c/memory/diagram.png", "");
  dir.write("c/memory/b.md", "");
  dir.write("c/assets/diagram.png", "");
  dir.write("c/.trash/x.md", "");
  dir.write("c/.quillvane/index.sqlite", "");
  dir.write("c/Projects/.git/HEAD.md", "");
  // The link points to a folder but has a note's name; it is listed as a file and not entered.
  fs::create_symlink(cortex->root() / "Projects", cortex->root() / "memory/link.md");
  // Agent folders come first, then user folders, then notes without regard to case, and assets
  // last. The image shows under assets/ but not under memory/, and dot folders are left out.
  EXPECT_EQ(shape(ops::tree_listing(*cortex)),
            "memory/[b.md link.md] decisions/ facts/ Projects/[README.MD] alpha.md Zeta.md assets/[diagram.png]");
}

TEST_F(TreeTest, EntriesCarryPathAndFolderKind) {
  dir.write("c/Projects/sub/a.md", "");
  dir.write("c/assets/x.bin", "");
  nlohmann::ordered_json j = ops::tree_listing(*cortex);
  EXPECT_EQ(j[0].dump(), R"({"path":"memory","name":"memory","is_dir":true,"folder":"memory","children":[]})");
  // Index 3 is Projects, after the three agent folders.
  EXPECT_EQ(j[3]["children"][0]["children"][0].dump(),
            R"({"path":"Projects/sub/a.md","name":"a.md","is_dir":false,"folder":"user","children":[]})");
  EXPECT_EQ(j[4]["children"][0]["folder"], "assets");
}

TEST_F(TreeTest, NotesOrderedByCreatedDateBelowTheTop) {
  for (const char* f : {"c/Ideas/z/q.md", "c/Ideas/a.md", "c/Ideas/b.md", "c/Ideas/c.md", "c/b.md", "c/a.md"}) {
    dir.write(f, "");
  }
  auto tree = ops::tree_listing(*cortex);
  // Below the top, newer notes come first and the undated c.md last. At the top b.md has a date
  // but still follows a.md.
  ops::order_by_created(tree, {{"Ideas/a.md", "2024-01-01T00:00:00Z"},
                               {"Ideas/b.md", "2025-01-01T00:00:00Z"},
                               {"b.md", "2025-01-01T00:00:00Z"}});
  EXPECT_EQ(shape(tree), "memory/ decisions/ facts/ Ideas/[z/[q.md] b.md a.md c.md] a.md b.md assets/");
}

}  // namespace
}  // namespace qv
