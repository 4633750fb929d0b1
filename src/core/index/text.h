// Small text and date routines of the index: today's date as the index compares it, the two
// shortening rules (search snippets, passages), and the literal and hex forms that go into
// statements and hashes.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::index {

// Today's UTC date as "%Y-%m-%d": the date SQLite's date('now') gives, which the needs-review
// status compares with, so caches keyed by it turn over exactly when that status can change.
std::string today();

// White-space runs collapsed to one space and the ends trimmed; a result longer than
// `max_chars` characters is cut to that many, back to before its last space when it has one,
// and "…" appended.
std::string clip_snippet(std::string_view text, std::size_t max_chars);

// A text longer than `max_chars` characters cut to that many, back to before its last white
// space when it has one, trailing white space trimmed, and "…" appended; shorter texts unchanged.
std::string shorten(std::string_view text, std::size_t max_chars);

// Each text as an SQL string literal: single quotes doubled, enclosed in single quotes.
std::vector<std::string> sql_quote_each(std::span<const std::string> texts);
std::string sql_quote(std::string_view text);

// Each byte as two lower-case hexadecimal digits.
std::string to_hex(std::string_view bytes);

}  // namespace qv::index
