// The texts that the search derives from a query for its meaning side: the text that is
// embedded, the terms that expansion looks up, and the word-family test that keeps a related term
// from being only another form of a word already present. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::query {

// The words of a search text: cut at every character that is not a word character, pieces of
// fewer than 2 characters dropped, the rest lower-cased; order and repeats kept.
std::vector<std::string> search_words(std::string_view text);

// The text to embed for a query: its plain words when it holds a filter (under NOT too),
// otherwise the text unchanged, quotes and operators included.
std::string embedding_text(std::string_view query_text);

// The terms to expand `text` with: its search words without stop words; none when more than four
// remain; else the distinct words in order, followed, for two or three words, by all of them
// (repeats included) joined by single spaces.
std::vector<std::string> expansion_terms(std::string_view text);

// Whether some word of `a` and some word of `b` (split at single spaces) are of one family: equal,
// equal without trailing "s", the shorter (at least 4 characters) inside the longer, or sharing a
// prefix of at least max(4, characters of the shorter - 2) characters.
bool shares_word(std::string_view a, std::string_view b);

}  // namespace qv::query
