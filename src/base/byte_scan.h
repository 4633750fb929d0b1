// Finding the first of a few bytes in a long text eight bytes at a time: the word tests below
// say exactly whether any byte of a word is one looked for (never which), so a word with none is
// passed over whole and only the word with one is looked at byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace qv::bytes {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Non-zero when a byte of `word` is below `limit` (at most 128).
constexpr std::uint64_t any_below(std::uint64_t word, unsigned char limit) {
  return (word - kOnes * limit) & ~word & kHighs;
}
// Non-zero when a byte of `word` is `byte`.
constexpr std::uint64_t any_equal(std::uint64_t word, unsigned char byte) { return any_below(word ^ (kOnes * byte), 1); }

// The place of the first byte of `text` from `from` on for which `stops(byte)` holds, or
// text.size(); `word_stops(word)` must be non-zero exactly when it holds for a byte of `word`.
template <typename WordTest, typename ByteTest>
std::size_t find_first(std::string_view text, std::size_t from, WordTest word_stops, ByteTest stops) {
  std::size_t i = from;
  for (std::uint64_t word = 0; i + 8 <= text.size(); i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    if (word_stops(word)) break;
  }
  while (i < text.size() && !stops(text[i])) ++i;
  return i;
}

// The place of the first CR or LF in `text` from `from` on, or text.size().
inline std::size_t find_line_break(std::string_view text, std::size_t from = 0) {
  return find_first(
      text, from, [](std::uint64_t w) { return any_equal(w, '\r') | any_equal(w, '\n'); },
      [](char c) { return c == '\r' || c == '\n'; });
}

}  // namespace qv::bytes
