// The note file format: where the front matter of a note begins and ends, how its values read
// as text, which keys the system reads and how, and how keys are written into an existing note.
//
// Rationale: notes belong to people as much as to agents, so they are never re-serialised.
// Front-matter keys are set line by line; every other line (comments, keys the system does not
// know, their order, CR LF endings) stays byte for byte. Readers parse the block as one YAML
// document; a block that does not parse, or is not a mapping, simply has no keys while its lines
// stay editable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/note/yaml.h"

namespace qv::note {

struct Split {
  yaml::Value keys;                // a mapping, or null when the note has no keys
  std::optional<std::string_view> raw;  // the block between the delimiter lines, when closed
  std::string_view body;           // everything after the closing line (the whole text without one)
  std::optional<std::string> problem;  // the reader's message when the block does not read as YAML
};

// Splits a note's text into front matter and body. Views point into `text`.
Split split_frontmatter(std::string_view text);

// A value as text: strings as they are, booleans and numbers in their rendered form; null,
// lists, mappings and tagged values have none.
std::optional<std::string> yaml_scalar_text(const yaml::Value& value);
// A tag from a string value: its leading "#" removed. Other values give none.
std::optional<std::string> tag_from_yaml(const yaml::Value& value);

// The known keys, read from the mapping of `split_frontmatter`.
// A text key: none when missing, without a text form or empty.
std::optional<std::string> text_key(const yaml::Value& keys, std::string_view key);
// `tags`: list items that are strings, or one string split at commas and spaces.
std::vector<std::string> tags_key(const yaml::Value& keys);
// `importance`: a decimal integer with an optional sign, in the signed 64-bit range.
std::optional<std::int64_t> importance_key(const yaml::Value& keys);
// `aliases`, else `alias`: trimmed, empty and repeated ones dropped.
std::vector<std::string> aliases_key(const yaml::Value& keys);

// One front-matter line "key: value\n". The value is written as a JSON string when it would not
// read back as itself written plain (or could inject a line of its own).
std::string yaml_line(std::string_view key, std::string_view value);

// The text without Unicode white space at its end.
std::string_view trim_end(std::string_view text);

using Updates = std::vector<std::pair<std::string, std::string>>;

// Sets each key in order: replaces the first line of the key (with its indented continuation
// and block-list lines) or appends it at the end of the block; a note without front matter gets
// a new block in front. Everything else stays as it was. A block that reads as YAML still reads
// after: a key no line edit can set so is left as it was.
std::string update_frontmatter(std::string_view text, const Updates& updates);

}  // namespace qv::note
