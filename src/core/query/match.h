// Evaluating a query tree against one note of the note graph: how the search entry turns the
// structured filters (#tag, type:, status:, path:) into the set of notes they allow.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/access.h"
#include "core/index/graph.h"
#include "core/query/query.h"

namespace qv::query {

// What a tree is evaluated against, borrowed from one graph node.
struct FilterSubject {
  std::string_view title;
  std::string_view path;  // cortex-relative
  std::span<const std::string> tags;
  std::optional<std::string_view> status;  // as the graph shows it ("needs-review" included)
  Folder folder = Folder::user;
};

FilterSubject subject_of(const GraphNode& node);

// A tree made ready to test every note of the cortex: what each of its nodes compares with (a
// type's folder kind, a word lower-cased) is worked out once here rather than for each note.
class Matcher {
 public:
  explicit Matcher(const QueryNode& tree);

  // Whether the note satisfies the tree. Words match the title as a substring, letter case
  // ignored; a tag value matches the tag itself and the tags below it ("project" matches
  // "Project/alpha", not "projects"); type: compares folder kinds; status: needs a status equal
  // to the value; path: looks for the value anywhere in the lower-cased path.
  bool matches(const FilterSubject& note) const;

 private:
  struct Node {
    QueryNode::Kind kind = QueryNode::Kind::Word;
    FilterField field = FilterField::Tag;
    std::vector<Node> children;
    std::vector<std::string> texts;              // a word lower-cased, or a filter's values
    std::vector<std::optional<Folder>> folders;  // type: each value's folder kind, if any
  };
  static Node prepare(const QueryNode& tree);
  static bool matches(const Node& node, const FilterSubject& note);

  Node root_;
};

// The folder kind a type: value selects, or none for a value that selects nothing.
std::optional<Folder> folder_of_type(std::string_view value);

}  // namespace qv::query
