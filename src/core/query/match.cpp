#include "core/query/match.h"

#include <algorithm>

#include "base/unicode.h"

namespace qv::query {

namespace {

bool value_matches(FilterField field, const std::string& value, const FilterSubject& note) {
  switch (field) {
    case FilterField::Tag:
      return std::any_of(note.tags.begin(), note.tags.end(), [&](const std::string& tag) {
        const std::string lowered = unicode::lower(tag);
        return lowered == value || (lowered.starts_with(value) && lowered.size() > value.size() &&
                                    lowered[value.size()] == '/');
      });
    case FilterField::Type:
      return folder_of_type(value) == note.folder;
    case FilterField::Status:
      return note.status && unicode::lower(*note.status) == value;
    case FilterField::Path:
      return unicode::lower(note.path).find(value) != std::string::npos;
  }
  return false;
}

}  // namespace

FilterSubject subject_of(const GraphNode& node) {
  FilterSubject s;
  s.title = node.title;
  s.path = node.path;
  s.tags = node.tags;
  if (node.status) s.status = *node.status;
  s.folder = node.folder;
  return s;
}

std::optional<Folder> folder_of_type(std::string_view value) {
  struct Entry {
    std::string_view value;
    Folder folder;
  };
  static constexpr Entry kTypes[] = {
      {"memory", Folder::memory},   {"memories", Folder::memory}, {"decision", Folder::decisions},
      {"decisions", Folder::decisions}, {"adr", Folder::decisions}, {"fact", Folder::facts},
      {"facts", Folder::facts},     {"file", Folder::assets},     {"files", Folder::assets},
      {"asset", Folder::assets},    {"assets", Folder::assets},   {"note", Folder::user},
      {"notes", Folder::user},
  };
  for (const Entry& e : kTypes) {
    if (e.value == value) return e.folder;
  }
  return std::nullopt;
}

bool matches(const QueryNode& node, const FilterSubject& note) {
  switch (node.kind) {
    case QueryNode::Kind::And:
      return std::all_of(node.children.begin(), node.children.end(),
                         [&](const QueryNode& c) { return matches(c, note); });
    case QueryNode::Kind::Or:
      return std::any_of(node.children.begin(), node.children.end(),
                         [&](const QueryNode& c) { return matches(c, note); });
    case QueryNode::Kind::Not:
      return !matches(node.children.front(), note);
    case QueryNode::Kind::Word:
      return unicode::lower(note.title).find(unicode::lower(node.word)) != std::string::npos;
    case QueryNode::Kind::Filter:
      return std::any_of(node.values.begin(), node.values.end(),
                         [&](const std::string& v) { return value_matches(node.field, v, note); });
  }
  return false;
}

}  // namespace qv::query
