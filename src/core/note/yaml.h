// The YAML reader of note front matter: one document, read by the YAML 1.2 core schema, into
// plain values. A mapping that repeats a key is refused, so a note never has two answers for
// one key. The parser library stays behind this header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qv::yaml {

struct Entry;

struct Value {
  enum class Kind { null, boolean, integer, floating, string, sequence, mapping, tagged };

  Kind kind = Kind::null;
  // string: its content; boolean: "true" or "false"; integer: plain decimal; floating: the
  // shortest decimal that reads back as the same value, or ".nan", ".inf", "-.inf";
  // tagged: the tag.
  std::string text;
  std::vector<Value> items;    // sequence items, in order
  std::vector<Entry> entries;  // mapping entries, in document order

  // Mapping only: the value of the first entry whose key is the string `key` (exact,
  // case-sensitive); null for other kinds and missing keys.
  const Value* find(std::string_view key) const;

  // Alike in kind, text, items and entries, all the way down.
  bool operator==(const Value&) const;
};

struct Entry {
  Value key;
  Value value;
  bool operator==(const Entry&) const = default;
};

// A character YAML allows in a document: tab, LF, CR, printable ASCII, NEL and the rest of
// Unicode but the C0 and C1 controls, DEL, surrogates, U+FFFE and U+FFFF.
bool printable(char32_t ch);

// A plain (unquoted) scalar typed by the core schema: "12" is an integer, "true" a boolean,
// "~" null, "x" a string.
Value plain_scalar(std::string_view text);

// Aliases may make a document at most this many times as large as it is written (counting a
// node and a byte of scalar text alike), and a small one at most EXPANSION_FLOOR large: a few
// hundred bytes of nested aliases would otherwise name billions of nodes.
inline constexpr std::uint64_t EXPANSION_FACTOR = 4;
inline constexpr std::uint64_t EXPANSION_FLOOR = 4096;

// Reads `text` as one YAML document. An empty document (nothing, or only comments) is null.
// Errors: text that is not UTF-8 → Io (invalid data); malformed YAML, a character YAML does not
// allow, a repeated key, more than one document or aliases that expand it past the bounds above
// → Frontmatter carrying `path` and the reader's message (with its line and column where it has
// one).
Result<Value> read_document(std::string_view text, std::string_view path);

}  // namespace qv::yaml
