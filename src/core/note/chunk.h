// Cutting a note into chunks (the units that are searched, shown as passages and embedded) and
// into terms (the words and short phrases from which related terms are offered). Both are pure
// functions: the index stores what they return, so any change to them changes the index.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::chunk {

// One piece of a note's body under its headings.
struct Chunk {
  std::string heading_path;  // the title and the headings above, joined by " › "
  std::string text;          // body text; heading lines are never part of it
  std::uint32_t position = 0;  // 0, 1, 2, ... in document order

  bool operator==(const Chunk&) const = default;
};

// A section whose trimmed body is longer than this many bytes is split between paragraphs.
inline constexpr std::size_t CHUNK_LIMIT = 1800;
// The most chunks one note gives. Every chunk is a row to rank and a vector to embed, keep in
// memory and compare with each query, so a note of a hundred thousand headings would weigh like
// a hundred thousand notes; past the limit, the rest of the note (its heading lines included,
// "\n\n" between pieces) is the text of the last chunk. An ordinary note stays far below it.
inline constexpr std::size_t MAX_CHUNKS = 1000;
// Every chunk carries its heading path, so the title and each heading enter it with at most this
// many bytes (cut between characters): a heading of a megabyte over a thousand chunks would
// otherwise be a gigabyte to store and index.
inline constexpr std::size_t HEADING_TEXT_LIMIT = 1024;
inline constexpr std::string_view HEADING_SEPARATOR = " \u203a ";

// The note's chunks in order; never empty (an empty body gives one chunk with the empty text).
std::vector<Chunk> chunk_note(std::string_view title, std::string_view body);

// The 72 stop words, sorted; dropped from note terms, query expansion and keyword terms.
extern const std::array<std::string_view, 72> STOP_WORDS;

// Whether a lower-cased word is a stop word.
bool is_stop_word(std::string_view lowered);

}  // namespace qv::chunk

namespace qv::index {

// The distinct terms that the `terms` table holds for a note: its term words, word pairs seen
// twice, and the phrases of a title or alias of 2 to 4 words, in no particular order.
std::vector<std::string> note_terms(std::string_view title, std::string_view body,
                                    std::span<const std::string> aliases);

}  // namespace qv::index
