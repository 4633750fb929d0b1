// The texts given to the embedding model. Stored vectors depend on them byte for byte, so the
// embedder, the embedding pass and the search all build them here.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::embed {

inline constexpr std::string_view DOCUMENT_PREFIX = "title: none | text: ";
inline constexpr std::string_view QUERY_PREFIX = "task: search result | query: ";
inline constexpr std::string_view TERM_PREFIX =
    "task: sentence similarity | query: the meaning of the word ";

// The document body of a chunk: its heading path, two line feeds and its text. The title reaches
// the model only through the heading path, which starts with it.
std::string document_body(std::string_view heading_path, std::string_view text);

// Each text behind its prefix, in order; nothing is trimmed, escaped or shortened.
std::vector<std::string> document_prompts(std::span<const std::string> bodies);
std::string query_prompt(std::string_view query);
std::vector<std::string> term_prompts(std::span<const std::string> terms);

}  // namespace qv::embed

namespace qv::index {

// Each term in double quotes, for a full-text proximity test. Terms hold only letters, digits and
// single spaces, so nothing inside needs escaping.
std::vector<std::string> quote_terms(std::span<const std::string> terms);

}  // namespace qv::index
