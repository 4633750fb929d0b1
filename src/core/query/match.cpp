#include "core/query/match.h"

#include <algorithm>
#include <cstring>

#include "base/unicode.h"
#include "base/utf8.h"

namespace qv::query {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A text lower-cased, for the comparisons of a filter, which runs over every note of the cortex:
// ASCII text (most paths, titles and tags) is compared in place, byte by byte lower-cased, rather
// than copied by lower(). The comparisons are those of lower()'s result, which for other text is
// made and held here.
class Lowered {
 public:
  explicit Lowered(std::string_view text) : text_(text) {
    if (utf8::ascii_prefix(text) != text.size()) {
      copy_ = unicode::lower(text);
      text_ = copy_;
    }
  }
  Lowered(const Lowered&) = delete;
  Lowered& operator=(const Lowered&) = delete;

  std::size_t size() const { return text_.size(); }
  char at(std::size_t i) const { return ascii_lower(text_[i]); }
  // Whether `value` stands at `from`.
  bool has_at(std::size_t from, std::string_view value) const {
    if (from > text_.size() || value.size() > text_.size() - from) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (at(from + i) != value[i]) return false;
    }
    return true;
  }
  bool equals(std::string_view value) const { return size() == value.size() && has_at(0, value); }
  bool contains(std::string_view value) const {
    if (value.empty()) return true;
    if (value.size() > size()) return false;
    // Only where the value's first letter stands, in either case, is the rest compared; the
    // places are found by memchr, many bytes at a time.
    const char first = value.front();
    const char upper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
    const std::size_t last = size() - value.size();  // the last place the value can start
    std::size_t lower_at = next(first, 0, last);
    std::size_t upper_at = upper == first ? last + 1 : next(upper, 0, last);
    for (;;) {
      const std::size_t at = std::min(lower_at, upper_at);
      if (at > last) return false;
      if (has_at(at, value)) return true;
      (at == lower_at ? lower_at : upper_at) = next(at == lower_at ? first : upper, at + 1, last);
    }
  }

 private:
  // The first place in [from, last] holding `c`; past `last` when none does.
  std::size_t next(char c, std::size_t from, std::size_t last) const {
    if (from > last) return last + 1;
    const void* found = std::memchr(text_.data() + from, c, last - from + 1);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) : last + 1;
  }

  std::string_view text_;
  std::string copy_;
};

// A tag:, status: or path: value against the note (type: compares the folder kinds prepared).
bool value_matches(FilterField field, const std::string& value, const FilterSubject& note) {
  switch (field) {
    case FilterField::Tag:
      return std::any_of(note.tags.begin(), note.tags.end(), [&](const std::string& tag) {
        const Lowered lowered(tag);
        return lowered.has_at(0, value) && (lowered.size() == value.size() || lowered.at(value.size()) == '/');
      });
    case FilterField::Type:
      break;
    case FilterField::Status:
      return note.status && Lowered(*note.status).equals(value);
    case FilterField::Path:
      return Lowered(note.path).contains(value);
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

Matcher::Matcher(const QueryNode& tree) : root_(prepare(tree)) {}

Matcher::Node Matcher::prepare(const QueryNode& tree) {
  Node node{tree.kind, tree.field, {}, {}, {}};
  for (const QueryNode& child : tree.children) node.children.push_back(prepare(child));
  if (tree.kind == QueryNode::Kind::Word) node.texts.push_back(unicode::lower(tree.word));
  if (tree.kind == QueryNode::Kind::Filter) {
    node.texts = tree.values;
    if (tree.field == FilterField::Type) {
      for (const std::string& value : tree.values) node.folders.push_back(folder_of_type(value));
    }
  }
  return node;
}

bool Matcher::matches(const FilterSubject& note) const { return matches(root_, note); }

bool Matcher::matches(const Node& node, const FilterSubject& note) {
  switch (node.kind) {
    case QueryNode::Kind::And:
      return std::all_of(node.children.begin(), node.children.end(),
                         [&](const Node& c) { return matches(c, note); });
    case QueryNode::Kind::Or:
      return std::any_of(node.children.begin(), node.children.end(),
                         [&](const Node& c) { return matches(c, note); });
    case QueryNode::Kind::Not:
      return !matches(node.children.front(), note);
    case QueryNode::Kind::Word:
      return Lowered(note.title).contains(node.texts.front());
    case QueryNode::Kind::Filter:
      if (node.field == FilterField::Type) return std::ranges::find(node.folders, note.folder) != node.folders.end();
      return std::any_of(node.texts.begin(), node.texts.end(),
                         [&](const std::string& v) { return value_matches(node.field, v, note); });
  }
  return false;
}

}  // namespace qv::query
