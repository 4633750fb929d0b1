/*
 * Turns query text into words, expansion terms and embedding text, and compares words by form.
 * expansion_terms builds on search_words, so its terms arrive lower-cased; shares_word splits both
 * texts at spaces and tries same_family on every pair until one fits. That comparison folds no
 * case, so "Cache" and "cache" do not match.
 */
#include "core/query/terms.h"

#include <algorithm>

#include "base/unicode.h"
#include "core/note/chunk.h"
#include "core/query/query.h"

namespace qv::query {

std::vector<std::string> search_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  std::size_t chars = 0;
  auto flush = [&](std::size_t end) {
    // The length test counts characters, not bytes: a lone "é" is dropped although it takes two
    // bytes in UTF-8.
    if (chars >= 2) words.push_back(unicode::lower(text.substr(start, end - start)));
    chars = 0;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const auto [ch, len] = unicode::decode_at(text, i);
    if (unicode::is_word_char(ch)) {
      if (chars == 0) start = i;
      ++chars;
    } else {
      flush(i);
    }
    i += len;
  }
  // A word that runs to the end of the text has no separator after it to flush it.
  flush(text.size());
  return words;
}

std::string embedding_text(std::string_view query_text) {
  const auto tree = parse(query_text);
  if (tree && has_filter(*tree, any_field)) return plain_words(tree);
  return std::string(query_text);
}

std::vector<std::string> expansion_terms(std::string_view text) {
  std::vector<std::string> words = search_words(text);
  std::erase_if(words, [](const std::string& w) { return chunk::is_stop_word(w); });
  // Repeats count here, since they are removed only below: one word given five times yields no
  // terms.
  if (words.size() > 4) return {};
  std::vector<std::string> terms;
  for (const std::string& w : words) {
    if (std::find(terms.begin(), terms.end(), w) == terms.end()) terms.push_back(w);
  }
  // This also tests the count with repeats: "cache cache" gives "cache" and then "cache cache".
  if (words.size() == 2 || words.size() == 3) {
    std::string phrase;
    for (const std::string& w : words) {
      if (!phrase.empty()) phrase += ' ';
      phrase += w;
    }
    terms.push_back(std::move(phrase));
  }
  return terms;
}

namespace {

// Adjacent spaces yield empty pieces, and an empty text yields one empty piece.
std::vector<std::string_view> split_spaces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = text.find(' ', start);
    if (space == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, space - start));
    start = space + 1;
  }
}

// Strips every final "s", so "class" becomes "cla".
std::string_view without_trailing_s(std::string_view w) {
  while (w.ends_with('s')) w.remove_suffix(1);
  return w;
}

std::size_t common_prefix_chars(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = unicode::decode_at(a, i);
    const auto cb = unicode::decode_at(b, j);
    if (ca.ch != cb.ch) break;
    i += ca.len;
    j += cb.len;
    ++n;
  }
  return n;
}

bool same_family(std::string_view x, std::string_view y) {
  if (x == y) return true;
  if (without_trailing_s(x) == without_trailing_s(y)) return true;
  const std::string_view shorter = y.size() < x.size() ? y : x;
  const std::string_view longer = y.size() < x.size() ? x : y;
  const std::size_t short_chars = unicode::char_count(shorter);
  if (short_chars >= 4 && longer.find(shorter) != std::string_view::npos) return true;
  // The guard keeps the unsigned subtraction from wrapping. For "runner" and "running" the need is
  // max(4, 6 - 2) = 4, which the shared "runn" just meets.
  const std::size_t need = std::max<std::size_t>(4, short_chars >= 2 ? short_chars - 2 : 0);
  return common_prefix_chars(x, y) >= need;
}

}  // namespace

bool shares_word(std::string_view a, std::string_view b) {
  const auto xs = split_spaces(a);
  const auto ys = split_spaces(b);
  for (const std::string_view x : xs) {
    for (const std::string_view y : ys) {
      if (same_family(x, y)) return true;
    }
  }
  return false;
}

}  // namespace qv::query
