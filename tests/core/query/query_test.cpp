/*
 * Parses query texts and compares the trees as strings made by show, so that shape, child order
 * and lower-cased filter values are checked together. An empty optional prints as "none". Later
 * tests feed the parser very deep and very wide input, drop a deep tree built by hand, and check
 * the helpers that search a tree or split it into words and filters.
 */
#include "core/query/query.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace qv::query {
namespace {

// A compact picture of a tree: words in single quotes, filters as field[values].
std::string show(const QueryNode& n) {
  auto list = [](const char* name, const std::vector<QueryNode>& children) {
    std::string out = std::string(name) + "(";
    // Children are printed in stored order, so the expected strings also fix the order. Each level
    // of the tree is one more recursive call, which suits only shallow trees.
    for (std::size_t i = 0; i < children.size(); ++i) out += (i ? ", " : "") + show(children[i]);
    return out + ")";
  };
  switch (n.kind) {
    case QueryNode::Kind::And: return list("And", n.children);
    case QueryNode::Kind::Or: return list("Or", n.children);
    case QueryNode::Kind::Not: return list("Not", n.children);
    case QueryNode::Kind::Word: return "'" + n.word + "'";
    case QueryNode::Kind::Filter: {
      // Indexed by the number of the FilterField value, so the order here must follow the enum,
      // and a new field needs its name added. Aliases show under one name: in:memory prints as
      // path[memory].
      static const char* names[] = {"tag", "type", "status", "path"};
      return fmt::format("{}[{}]", names[static_cast<int>(n.field)], fmt::join(n.values, "|"));
    }
  }
  // Every case above returns, so this is reached only by a kind that has no case.
  return "?";
}

// The inner call gets a plain QueryNode and so picks the overload above, not this one again.
std::string show(const std::optional<QueryNode>& n) { return n ? show(*n) : "none"; }

TEST(QueryParse, Table) {
  // And binds tighter than Or: "a b OR c" becomes Or(And('a', 'b'), 'c'). A stray closing
  // parenthesis ends what came before it, so "a OR b ) c" joins the whole Or to 'c' with And.
  // Operators count only unquoted, and OR and NOT only in capitals. After tag: a comma separates
  // values, but after # it belongs to the tag: "#Perf,CLI" is the single tag perf,cli. An unknown
  // prefix, as in foo:bar, leaves a plain word.
  const std::pair<const char*, const char*> cases[] = {
      // words, phrases and the implicit AND
      {"", "none"},
      {"  \t\u00a0 ", "none"},
      {"cache", "'cache'"},
      {"a b", "And('a', 'b')"},
      {"\"two words\" x", "And('two words', 'x')"},
      {"\"unclosed (paren", "'unclosed (paren'"},
      {"foo(bar)", "And('foo', 'bar')"},
      {"foo-bar", "'foo-bar'"},
      {"\"\"", "none"},
      {"Mixed\"Case\"", "'MixedCase'"},
      // alternatives
      {"a b OR c", "Or(And('a', 'b'), 'c')"},
      {"(a OR b) c", "And(Or('a', 'b'), 'c')"},
      {"a OR b ) c", "And(Or('a', 'b'), 'c')"},
      {"a or b", "And('a', 'or', 'b')"},
      {"a|b", "'a|b'"},
      {"a | b", "Or('a', 'b')"},
      {"OR a", "'a'"},
      {"a OR", "'a'"},
      {"a OR OR b", "Or('a', 'b')"},
      {"\"OR\" \"NOT\" \"|\"", "And('OR', 'NOT', '|')"},
      // negation
      {"NOT", "none"},
      {"-", "none"},
      {"()", "none"},
      {"a NOT", "'a'"},
      {"NOT OR b", "'b'"},
      {"NOT NOT x", "Not(Not('x'))"},
      {"--x", "Not('-x')"},
      {"-tag:x", "Not(tag[x])"},
      {"NOT tag:x", "Not(tag[x])"},
      {"-(a b)", "Not(And('a', 'b'))"},
      {"- (a b)", "Not(And('a', 'b'))"},
      {"-\"\"", "none"},
      {"NOT ()", "none"},
      {"NOT )", "none"},
      // groups
      {"((a)", "'a'"},
      {"(a b", "And('a', 'b')"},
      {"))a((", "'a'"},
      // filters
      {"tag:", "none"},
      {"tag:,,", "none"},
      {"tag:#", "none"},
      {"TAGS:Perf,#CLI", "tag[perf|cli]"},
      {"tags: x", "'x'"},
      {"#Perf,CLI", "tag[perf,cli]"},
      {"##x", "'##x'"},
      {"#\"my tag\"", "tag[my tag]"},
      {"#\u00c9t\u00e9", "tag[\u00e9t\u00e9]"},
      {"#", "none"},
      {"#123", "'#123'"},
      {"#-x", "'#-x'"},
      {"tag:\"my tag\"", "tag[my tag]"},
      {"\"tag:x\"", "'tag:x'"},
      {"tag:a, b", "And(tag[a], 'b')"},
      {"tag:##a", "tag[#a]"},
      {"tag:\" a , b \"", "tag[a|b]"},
      {"is:ADR type:note", "And(type[adr], type[note])"},
      {"Status:Accepted", "status[accepted]"},
      {"in:memory path:Src/Lib", "And(path[memory], path[src/lib])"},
      {"foo:bar", "'foo:bar'"},
      {"ab1:c", "'ab1:c'"},
      {":tag", "':tag'"},
      {"tag:a:b", "tag[a:b]"},
      {"x -y (z OR tag:t)", "And('x', Not('y'), Or('z', tag[t]))"},
  };
  for (const auto& [text, want] : cases) {
    // Names the query in a failure message; the check below does not stop the loop, so one run
    // reports every wrong row.
    SCOPED_TRACE(text);
    EXPECT_EQ(show(parse(text)), want);
  }
}

TEST(QueryParse, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  EXPECT_EQ(show(parse(std::string(100000, '('))), "none");
  // The x makes this a test of refusal: unclosed groups are otherwise accepted, as "((a)" giving
  // 'a' shows, so "none" can come only from the depth.
  EXPECT_EQ(show(parse(std::string(100000, '(') + "x")), "none");
  std::string nots;
  for (int i = 0; i < 100000; ++i) nots += "NOT ";
  EXPECT_EQ(show(parse(nots + "x")), "none");
  std::string minus_groups;
  for (int i = 0; i < 100000; ++i) minus_groups += "-(";
  EXPECT_EQ(show(parse(minus_groups + "x")), "none");

  // Right at the limit it still parses.
  std::string at_limit(MAX_DEPTH - 1, '(');
  // MAX_DEPTH - 1 open groups still parse, and one more gives no tree. Groups around a single item
  // leave no node behind, hence the bare 'x'.
  EXPECT_EQ(show(parse(at_limit + "x")), "'x'");
  std::string over(MAX_DEPTH, '(');
  EXPECT_EQ(show(parse(over + "x")), "none");
}

TEST(QueryParse, WideTreesAreFine) {
  std::string wide;
  for (int i = 0; i < 20000; ++i) wide += "a OR ";
  const auto tree = parse(wide + "b");
  ASSERT_TRUE(tree);
  // 20000 times a plus the final b. A chain of ORs is one flat node, so its length adds no depth.
  EXPECT_EQ(tree->children.size(), 20001u);
}

TEST(QueryNode, DropsADeepTreeWithoutRecursing) {
  QueryNode node = QueryNode::make_word("x");
  // Each round moves the whole tree under a new Not. The tree is built directly because parse
  // refuses such nesting.
  for (int i = 0; i < 200000; ++i) node = QueryNode::make_not(std::move(node));
  // Leaving the scope must not overflow the stack.
}

TEST(QueryTree, HasFilter) {
  const auto tag = [](FilterField f) { return f == FilterField::Tag; };
  // The flags are for a filter of any field and for a tag filter. Filters under a Not or inside
  // nested groups count too.
  const std::tuple<const char*, bool, bool> cases[] = {
      {"foo bar", false, false}, {"foo -tag:a", true, true}, {"status:x OR y", true, false},
      {"NOT #a", true, true},    {"(a (b in:x))", true, false},
  };
  for (const auto& [text, any, has_tag] : cases) {
    SCOPED_TRACE(text);
    const auto tree = parse(text);
    ASSERT_TRUE(tree);
    EXPECT_EQ(has_filter(*tree, any_field), any);
    EXPECT_EQ(has_filter(*tree, tag), has_tag);
  }
}

TEST(QueryTree, PlainWordsAndFiltersOnly) {
  // The columns are the query, its plain words and the tree of its filters. In the first row y is
  // negated and so is no plain word, and the Or that loses z has one child left and shrinks to
  // tag[t]. A Not around a filter stays, as in "foo -tag:a".
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"x -y (z OR tag:t)", "x z", "tag[t]"},
      {"foo bar", "foo bar", "none"},
      {"foo -tag:a", "foo", "Not(tag[a])"},
      {"tag:a OR foo", "foo", "tag[a]"},
      {"tag:a tag:b OR is:fact", "", "Or(And(tag[a], tag[b]), type[fact])"},
      {"-foo", "", "none"},
      {"tag:x", "", "tag[x]"},
      {"\"two words\" status:valid", "two words", "status[valid]"},
      {"", "", "none"},
  };
  for (const auto& [text, words, filters] : cases) {
    SCOPED_TRACE(text);
    const auto tree = parse(text);
    // Both helpers take the optional itself, so the empty query is passed on without a check for a
    // tree.
    EXPECT_EQ(plain_words(tree), words);
    EXPECT_EQ(show(filters_only(tree)), filters);
  }
  // The input tree is not changed.
  const auto tree = parse("a tag:b");
  const auto before = show(tree);
  (void)filters_only(tree);
  EXPECT_EQ(show(tree), before);
}

}  // namespace
}  // namespace qv::query
