// The search query language: plain words, quoted phrases, OR and "|", NOT and "-", groups in
// parentheses, and field filters (#tag, tag:, tags:, type:, is:, status:, path:, in:). `parse`
// turns one line into a tree; the other operations take the tree apart for the search. Every
// function is pure and may run on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::query {

enum class FilterField : std::uint8_t { Tag, Type, Status, Path };

// One node of a query tree. Copies are deep; destruction does not recurse, so no tree is too deep
// to drop.
struct QueryNode {
  enum class Kind : std::uint8_t { And, Or, Not, Word, Filter };

  Kind kind = Kind::Word;
  std::vector<QueryNode> children;  // And, Or: two or more from the parser; Not: exactly one
  std::string word;                 // Word: one word or a phrase, quotes removed, case kept
  FilterField field = FilterField::Tag;
  std::vector<std::string> values;  // Filter: non-empty, each lower-cased

  static QueryNode make_and(std::vector<QueryNode> children);
  static QueryNode make_or(std::vector<QueryNode> children);
  static QueryNode make_not(QueryNode child);
  static QueryNode make_word(std::string word);
  static QueryNode make_filter(FilterField field, std::vector<std::string> values);

  QueryNode() = default;
  QueryNode(const QueryNode&) = default;
  QueryNode(QueryNode&&) noexcept = default;
  QueryNode& operator=(const QueryNode&) = default;
  QueryNode& operator=(QueryNode&&) noexcept = default;
  ~QueryNode();

  bool operator==(const QueryNode&) const = default;
};

// Groups and negations may nest this deep; a deeper query is refused (parse gives no tree), so a
// hostile query cannot exhaust the stack of the parser or of the functions that walk the tree.
inline constexpr int MAX_DEPTH = 100;

// The query tree of `text`, or none when nothing in it parses (blank text, "()", a lone NOT) or
// when it nests deeper than MAX_DEPTH. Never fails.
std::optional<QueryNode> parse(std::string_view text);

using FieldPredicate = std::function<bool(FilterField)>;
inline bool any_field(FilterField) { return true; }

// Whether some filter of the tree (under NOT too) satisfies the predicate.
bool has_filter(const QueryNode& node, const FieldPredicate& pred);

// The Word texts of the tree, in order, not under NOT, joined by single spaces.
std::string plain_words(const std::optional<QueryNode>& node);

// A copy of the tree with its words left out; none when it holds no filter.
std::optional<QueryNode> filters_only(const std::optional<QueryNode>& node);

}  // namespace qv::query
