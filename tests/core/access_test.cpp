/*
 * Pins down who may write where in a cortex. A path is first sorted into a folder kind by its
 * leading component, and check_write then decides from that kind and the actor, so a path sorted
 * wrongly would get the wrong rights. The tests cover both steps apart, and the exact messages of
 * a refusal.
 */
#include "core/access.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// A path counts as a managed folder's only if it starts with the exact name and has something
// below it. Backslashes and doubled slashes separate as well, so "memory\\a.md" is memory. Other
// case, a trailing space, a leading slash, drive or dots all fall back to user, where agents can't
// write.
TEST(FolderKind, ByFirstComponent) {
  struct Case {
    std::string_view path;
    Folder kind;
  } const cases[] = {
      {"memory/a.md", Folder::memory},
      {"memory/sub/deeper/a.md", Folder::memory},
      {"memory\\a.md", Folder::memory},
      {"memory//a.md", Folder::memory},
      {"decisions/0001 A.md", Folder::decisions},
      {"facts/topic/0002 B.md", Folder::facts},
      {"assets/img.png", Folder::assets},
      {"Memory/a.md", Folder::user},
      {"memory /a.md", Folder::user},
      {"notes.md", Folder::user},
      {"memory", Folder::user},
      {"memory/", Folder::user},
      {"memory/.", Folder::user},
      {"user/x.md", Folder::user},
      {"projects/x.md", Folder::user},
      {"/memory/a.md", Folder::user},
      {"\\memory\\a.md", Folder::user},
      {"C:/memory/a.md", Folder::user},
      {"../memory/a.md", Folder::user},
      {"./memory/a.md", Folder::user},
      {"", Folder::user},
      {"\xff/a.md", Folder::user},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(index::folder_kind(c.path), c.kind);
  }
}

TEST(FolderKind, FromName) {
  EXPECT_EQ(index::folder_kind_from_name("facts"), Folder::facts);
  EXPECT_EQ(index::folder_kind_from_name("user"), Folder::user);
  // Unlike a path, an unknown name gives no kind at all instead of falling back to user.
  EXPECT_EQ(index::folder_kind_from_name("Memory"), std::nullopt);
  EXPECT_EQ(index::folder_kind_from_name("memory "), std::nullopt);
  EXPECT_EQ(folder_name(Folder::decisions), "decisions");
}

// Rights mirror each other except for assets, which neither side may write.
TEST(CheckWrite, AccessMatrix) {
  const std::string agent_text =
      "access denied: agents can only write to memory/, decisions/ and facts/; the user's own folders are read-only";
  struct Case {
    Folder folder;
    std::string_view human;  // empty: allowed
    std::string_view agent;
  } const cases[] = {
      {Folder::memory, "access denied: memory/ is managed by your agents; ask an agent to change it", ""},
      {Folder::decisions, "access denied: decisions/ is managed by your agents; ask an agent to change it", ""},
      {Folder::facts, "access denied: facts/ is managed by your agents; ask an agent to change it", ""},
      {Folder::assets, "access denied: assets/ is managed by your agents; ask an agent to change it", agent_text},
      {Folder::user, "", agent_text},
  };
  auto outcome = [](const Status& s) { return s ? std::string() : s.error().message(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(folder_name(c.folder));
    EXPECT_EQ(outcome(ops::check_write(Actor::human(), c.folder)), c.human);
    EXPECT_EQ(outcome(ops::check_write(Actor::agent("claude"), c.folder)), c.agent);
    // An agent without a name is still an agent and must not gain the human's rights.
    EXPECT_EQ(outcome(ops::check_write(Actor::agent(""), c.folder)), c.agent);
  }
  auto denied = ops::check_write(Actor::human(), Folder::facts);
  EXPECT_EQ(denied.error().kind(), CoreError::Kind::AccessDenied);
}

TEST(Actor, Text) {
  EXPECT_EQ(Actor::agent("claude").text(), "agent:claude");
  EXPECT_EQ(Actor::agent("quillvane-app").text(), "agent:quillvane-app");
  EXPECT_TRUE(Actor::human().is_human());
  EXPECT_FALSE(Actor::agent("x").is_human());
}

}  // namespace
}  // namespace qv
