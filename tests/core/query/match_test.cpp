/*
 * Runs query texts through parse and checks what a Matcher built on the tree answers for
 * hand-filled subjects. The large table puts each query to two subjects, one with tags and a
 * status and one with neither, so a filter is also tried where its field is empty. Further tables
 * cover letter case, and the last test takes its subject from a GraphNode through subject_of.
 */
#include "core/query/match.h"

#include <gtest/gtest.h>

namespace qv::query {
namespace {

TEST(QueryMatch, Table) {
  // The literal is split because a hex escape takes every hex digit after it, and the b of "bung"
  // is one.
  const std::vector<std::string> tags = {"Project/Alpha", "perf", "\xc3\x9c" "bung"};
  const FilterSubject decision{.title = "Cache Policy", .path = "decisions/0001-Cache.md", .tags = tags,
                               .status = "Accepted", .folder = Folder::decisions};
  const FilterSubject bare{.title = "Loose", .path = "notes/x.md", .tags = {}, .status = std::nullopt,
                           .folder = Folder::user};
  // The two flags are the answers for decision and for bare. A tag filter matches a whole tag or
  // its leading part up to a slash, so tag:project finds Project/Alpha while tag:projects and
  // tag:alpha do not. A missing status fails status:accepted, which makes -status:accepted true
  // for bare.
  const std::tuple<const char*, bool, bool> cases[] = {
      {"tag:project", true, false},
      {"tag:projects", false, false},
      {"tag:project/alpha", true, false},
      {"#PERF", true, false},
      {"#\xc3\xbc" "bung", true, false},
      {"tag:alpha", false, false},
      {"type:adr", true, false},
      {"is:decision", true, false},
      {"type:note", false, true},
      {"type:memo", false, false},
      {"type:memo,adr", true, false},
      {"status:accepted", true, false},
      {"-status:accepted", false, true},
      {"in:cache", true, false},
      {"path:DECISIONS/", true, false},
      {"in:memory", false, false},
      {"cache", true, false},
      {"tag:perf OR type:note", true, true},
      {"tag:perf -type:adr", false, false},
      {"NOT NOT tag:perf", true, false},
  };
  for (const auto& [text, want_decision, want_bare] : cases) {
    SCOPED_TRACE(text);
    const auto tree = parse(text);
    ASSERT_TRUE(tree);
    EXPECT_EQ(Matcher(*tree).matches(decision), want_decision);
    EXPECT_EQ(Matcher(*tree).matches(bare), want_bare);
  }
  // Text beyond ASCII is lower-cased in full, ASCII inside it too; a dotted capital I lowers to
  // "i" and a combining dot, so "istanbul" is not in it.
  const FilterSubject foreign{.title = "\xc3\x9c" "ber Caching", .path = "notes/\xc3\x84rger/\xc4\xb0stanbul PLAN.md",
                              .tags = {}, .status = "G\xc3\x9cLTIG", .folder = Folder::user};
  const std::pair<const char*, bool> beyond_ascii[] = {
      {"in:\xc3\xa4rger", true}, {"in:plan", true},         {"in:istanbul", false},
      {"in:i\xcc\x87stanbul", true}, {"\xc3\xbc" "ber", true}, {"caching", true},
      {"status:g\xc3\xbcltig", true}, {"status:gultig", false},
  };
  for (const auto& [text, want] : beyond_ascii) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Matcher(*parse(text)).matches(foreign), want);
  }
  // A value's first letter standing in both cases, before the place it matches in full.
  const FilterSubject mixed{.title = "Cx cX Ca ca", .path = "notes/Cx-cX-Ca-ca.md", .tags = {}, .status = std::nullopt,
                            .folder = Folder::user};
  // The title lowers to "cx cx ca ca": "cx ca" is in it, "ca cx" is not. The inner quotes matter,
  // since without them the query would be two words joined by And, and both occur.
  const std::pair<const char*, bool> candidates[] = {
      {"in:ca-ca.md", true}, {"in:cx-cx-ca", true}, {"in:x-ca", true}, {"in:ca-cx", false},
      {"\"ca ca\"", true},  {"\"cx ca\"", true},  {"\"ca cx\"", false},
  };
  for (const auto& [text, want] : candidates) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Matcher(*parse(text)).matches(mixed), want);
  }
  // An And without children holds and an Or without children fails. Both nodes are built by hand
  // because parse gives no tree for empty input.
  EXPECT_TRUE(Matcher(QueryNode::make_and({})).matches(bare));
  EXPECT_FALSE(Matcher(QueryNode::make_or({})).matches(bare));
}

TEST(QueryMatch, SubjectOfAGraphNode) {
  GraphNode node;
  node.title = "T";
  node.path = "facts/f.md";
  node.folder = Folder::facts;
  node.status = "needs-review";
  node.tags = {"x"};
  const FilterSubject s = subject_of(node);
  // The four filters are joined by an implicit And, so a single field lost in subject_of fails the
  // check.
  EXPECT_TRUE(Matcher(*parse("status:needs-review type:fact #x in:facts")).matches(s));
}

}  // namespace
}  // namespace qv::query
