/*
 * Checks how links in a note's text follow files that are moved or renamed. The tables go through
 * run, which hands each text to resolve_links with a hand-built MoveMap and expects either the
 * rewritten text or nullopt when nothing changes. A MoveMap holds pairs of old and new paths, plus
 * pairs of names for links that give a note by its name alone. The last tests call rewrite_target,
 * which builds a relative path, and mention_pattern, which finds texts that name a moved file.
 */
#include "core/note/links.h"

#include <gtest/gtest.h>

namespace qv::links {
namespace {

struct Case {
  const char* name;
  std::string_view note;  // path of the note holding the link (unmoved unless `old` is set)
  std::string_view text;
  std::string_view expected;  // empty: unchanged
  std::string_view old = {};
};

void run(const MoveMap& map, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without an old path the note's path is passed twice, which means that the note holding the
    // link has not moved itself.
    auto out = resolve_links(c.text, c.old.empty() ? c.note : c.old, c.note, map);
    if (c.expected.empty()) {
      // The streamed message is evaluated only when the check fails, so an empty optional is not
      // dereferenced on success.
      EXPECT_EQ(out, std::nullopt) << *out;
    } else {
      EXPECT_EQ(out, std::string(c.expected));
    }
  }
}

TEST(ResolveLinks, RenameOfANote) {
  // The name key is in lower case, which lets [[PLAN]] and [[plan]] reach the same entry; the new
  // name keeps its case.
  MoveMap map{{{"projects/Plan.md", "projects/Roadmap.md"}}, {{"plan", "Roadmap"}}};
  run(map, {
               {"by name", "n.md", "see [[Plan]]", "see [[Roadmap]]"},
               {"other case", "n.md", "[[PLAN]]", "[[Roadmap]]"},
               {"label", "n.md", "[[plan|the plan]]", "[[Roadmap|the plan]]"},
               {"spaces and heading", "n.md", "[[ Plan #Goals]]", "[[ Roadmap #Goals]]"},
               {"with .md", "n.md", "[[Plan.md]]", "[[Roadmap.md]]"},
               {"embed", "n.md", "![[Plan]]", "![[Roadmap]]"},
               {"in fence", "n.md", "```\n[[Plan]]\n```\n", ""},
               {"in inline code", "n.md", "`[[Plan]]`", ""},
               {"by path", "n.md", "[[projects/Plan]]", "[[projects/Roadmap]]"},
               {"rooted path", "n.md", "[[/projects/Plan.md]]", "[[projects/Roadmap.md]]"},
               {"path in other case", "n.md", "[[Projects/plan]]", "[[projects/Roadmap]]"},
               {"markdown relative", "projects/Index.md", "[p](Plan.md)", "[p](Roadmap.md)"},
               {"markdown angle", "projects/Index.md", "[p](<Plan.md>)", "[p](<Roadmap.md>)"},
               {"markdown absolute", "projects/Index.md", "[p](/projects/Plan.md#goals)",
                "[p](/projects/Roadmap.md#goals)"},
               {"markdown dot", "projects/Index.md", "[p](./Plan.md)", "[p](./Roadmap.md)"},
               {"front matter", "n.md", "---\nrelated: ['[[Plan]]']\n---\n", "---\nrelated: ['[[Roadmap]]']\n---\n"},
               {"bare file with extension", "n.md", "[[Plan.png]]", ""},
           });
}

TEST(ResolveLinks, MoveIntoAnotherFolder) {
  // The file name stays the same, so there is no name pair and [[My Plan]] still holds. Seen from
  // projects/, the new place is ../archive/My Plan.md, with the space written as %20 unless the
  // link uses angle brackets.
  MoveMap map{{{"projects/My Plan.md", "archive/My Plan.md"}}, {}};
  run(map, {
               {"escaped", "projects/Index.md", "[p](My%20Plan.md)", "[p](../archive/My%20Plan.md)"},
               {"angle", "projects/Index.md", "[p](<My Plan.md>)", "[p](<../archive/My Plan.md>)"},
               {"dot climbs", "projects/Index.md", "[p](./My%20Plan.md)", "[p](../archive/My%20Plan.md)"},
               {"from root", "n.md", "[p](projects/My%20Plan.md)", "[p](archive/My%20Plan.md)"},
               {"by name stays", "n.md", "[[My Plan]]", ""},
               {"by path", "n.md", "[[projects/My Plan]]", "[[archive/My Plan]]"},
               {"fragment", "n.md", "[p](#goals)", ""},
               {"scheme", "n.md", "[p](https://x.org/My%20Plan.md)", ""},
               {"above root", "projects/Index.md", "[p](../../outside.md)", ""},
               {"title kept", "n.md", "[p](projects/My%20Plan.md \"t\")", "[p](archive/My%20Plan.md \"t\")"},
           });
}

TEST(ResolveLinks, LinksInsideMovedNotes) {
  // Note and picture move together: ./pic.png meant a/pic.png and now means c/pic.png, which is
  // the same relative link when seen from c/.
  MoveMap folder{{{"a/n.md", "c/n.md"}, {"a/pic.png", "c/pic.png"}}, {}};
  EXPECT_EQ(resolve_links("[pic](./pic.png)", "a/n.md", "c/n.md", folder), std::nullopt);
  MoveMap note{{{"a/n.md", "b/n.md"}}, {}};
  // The target is resolved from the old folder, giving a/y.md, and then written again as seen from
  // the new folder b.
  EXPECT_EQ(resolve_links("[x](y.md)", "a/n.md", "b/n.md", note), "[x](../a/y.md)");
  EXPECT_EQ(resolve_links("[x](/a/y.md)", "a/n.md", "b/n.md", note), std::nullopt);
}

TEST(ResolveLinks, AmbiguousPathStays) {
  // sub/Note is the tail of both old paths, so either note could be meant and the link is left as
  // it is.
  MoveMap map{{{"top/p/sub/Note.md", "new/p/sub/Note.md"}, {"top/q/sub/Note.md", "new/q/sub/Note.md"}}, {}};
  EXPECT_EQ(resolve_links("[[sub/Note]]", "n.md", "n.md", map), std::nullopt);
}

TEST(RewriteTarget, RelativePaths) {
  EXPECT_EQ(rewrite_target("a/b", "a/c/x.md"), "../c/x.md");
  EXPECT_EQ(rewrite_target("", "a/x.md"), "a/x.md");
  EXPECT_EQ(rewrite_target("a", "a/x.md"), "x.md");
  // The last part of the target counts as a file, not as a shared folder, so the way from folder a
  // to file a goes up one level first.
  EXPECT_EQ(rewrite_target("a", "a"), "../a");
}

TEST(MentionPattern, MatchesEscapedSpacesAndAnyCase) {
  MoveMap map{{{"projects/My Plan.md", "archive/My Plan.md"}}, {}};
  auto p = mention_pattern(map);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->is_match("see My Plan"));
  EXPECT_TRUE(p->is_match("(My%20Plan.md)"));
  EXPECT_TRUE(p->is_match("MY PLAN"));
  EXPECT_FALSE(p->is_match("My  Plan"));
  // An empty map gives no pattern at all, so the result has to be tested before use.
  EXPECT_FALSE(mention_pattern(MoveMap{}));
  // The characters +, ( and [ have a meaning in regular expressions; the name must still match
  // literally.
  MoveMap special{{{"a/c++ (draft) [1].md", "b/x.md"}}, {}};
  auto q = mention_pattern(special);
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->is_match("[[C++ (draft) [1]]]"));
  EXPECT_FALSE(q->is_match("cc (draft) [1]"));
}

}  // namespace
}  // namespace qv::links
