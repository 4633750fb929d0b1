// Chunking works on lines (headings and code fences are line-level) and counts sizes in bytes;
// terms work on characters. Both use the character classes of core/query/unicode.h.
#include "core/chunk.h"

#include <algorithm>
#include <unordered_map>

#include "core/query/unicode.h"

namespace qv::chunk {

const std::array<std::string_view, 72> STOP_WORDS = {
    "a",     "about", "after", "all",   "also",  "am",     "an",    "and",   "any",   "are",
    "as",    "at",    "be",    "been",  "but",   "by",     "can",   "could", "did",   "do",
    "does",  "doing", "for",   "from",  "had",   "has",    "have",  "he",    "her",   "him",
    "his",   "how",   "if",    "in",    "into",  "is",     "it",    "its",   "me",    "my",
    "of",    "on",    "or",    "our",   "she",   "should", "so",    "that",  "the",   "their",
    "them",  "then",  "there", "these", "they",  "this",   "those", "to",    "was",   "we",
    "were",  "what",  "when",  "where", "which", "who",    "why",   "will",  "with",  "would",
    "you",   "your",
};

bool is_stop_word(std::string_view lowered) {
  // Asked for every word of every note: a hash lookup, and none at all for longer words.
  static const std::unordered_set<std::string_view> words(STOP_WORDS.begin(), STOP_WORDS.end());
  static const std::size_t longest =
      std::max_element(STOP_WORDS.begin(), STOP_WORDS.end(), [](auto a, auto b) { return a.size() < b.size(); })->size();
  return lowered.size() <= longest && words.contains(lowered);
}

namespace {

struct Heading {
  int level;
  std::string text;
};

bool is_fence(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    const auto [ch, len] = unicode::decode_at(line, i);
    if (!unicode::is_white_space(ch)) break;
    i += len;
  }
  const std::string_view rest = line.substr(i);
  return rest.starts_with("```") || rest.starts_with("~~~");
}

// The heading's level and text, or level 0 when the line is not a heading.
Heading parse_heading(std::string_view line) {
  std::size_t hashes = 0;
  while (hashes < line.size() && line[hashes] == '#') ++hashes;
  if (hashes < 1 || hashes > 6 || hashes >= line.size()) return {0, {}};
  if (line[hashes] != ' ' && line[hashes] != '\t') return {0, {}};
  std::string_view rest = unicode::trim(line.substr(hashes));
  while (!rest.empty() && rest.back() == '#') rest.remove_suffix(1);
  rest = unicode::trim(rest);
  if (rest.empty()) return {0, {}};
  return {static_cast<int>(hashes), std::string(rest)};
}

struct Section {
  std::string heading_path;
  std::string body;
};

std::vector<Section> split_sections(std::string_view title, std::string_view body) {
  std::vector<Section> sections;
  std::vector<Heading> stack;
  Section current{std::string(title), {}};
  bool in_fence = false;

  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    const bool has_lf = end != std::string_view::npos;
    if (!has_lf) end = body.size();
    std::string_view line = body.substr(start, end - start);
    if (has_lf && line.ends_with('\r')) line.remove_suffix(1);
    start = has_lf ? end + 1 : end;

    if (is_fence(line)) {
      in_fence = !in_fence;
    } else if (!in_fence) {
      Heading heading = parse_heading(line);
      if (heading.level > 0) {
        sections.push_back(std::move(current));
        while (!stack.empty() && stack.back().level >= heading.level) stack.pop_back();
        // A first heading that repeats the title would only say the title twice.
        if (!(stack.empty() && heading.level == 1 && heading.text == title)) {
          stack.push_back(std::move(heading));
        }
        current = Section{std::string(title), {}};
        for (const Heading& h : stack) {
          current.heading_path += HEADING_SEPARATOR;
          current.heading_path += h.text;
        }
        continue;
      }
    }
    current.body += line;
    current.body += '\n';
  }
  sections.push_back(std::move(current));
  return sections;
}

// A long section's paragraphs packed into pieces of about CHUNK_LIMIT bytes; a paragraph longer
// than the limit stays whole.
std::vector<std::string> pack_paragraphs(std::string_view text) {
  std::vector<std::string> out;
  std::string buffer;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find("\n\n", start);
    const std::string_view p =
        end == std::string_view::npos ? text.substr(start) : text.substr(start, end - start);
    // The separator is not counted, so a packed piece may reach CHUNK_LIMIT + 2 bytes.
    if (!buffer.empty() && buffer.size() + p.size() > CHUNK_LIMIT) {
      out.push_back(std::move(buffer));
      buffer.assign(p);
    } else {
      if (!buffer.empty()) buffer += "\n\n";
      buffer += p;
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  if (!buffer.empty()) out.push_back(std::move(buffer));
  return out;
}

}  // namespace

std::vector<Chunk> chunk_note(std::string_view title, std::string_view body) {
  std::vector<Chunk> chunks;
  for (const Section& section : split_sections(title, body)) {
    const std::string_view t = unicode::trim(section.body);
    std::vector<std::string> candidates;
    if (t.size() <= CHUNK_LIMIT) {
      candidates.emplace_back(t);
    } else {
      candidates = pack_paragraphs(t);
    }
    for (std::string& candidate : candidates) {
      if (unicode::trim(candidate).empty()) continue;
      chunks.push_back(Chunk{section.heading_path, std::move(candidate),
                             static_cast<std::uint32_t>(chunks.size())});
    }
  }
  if (chunks.empty()) chunks.push_back(Chunk{std::string(title), {}, 0});
  return chunks;
}

}  // namespace qv::chunk

namespace qv::index {

namespace {

// Words about words: a note that explains a term says "meaning" a lot without it being a topic.
constexpr std::array<std::string_view, 17> META_WORDS = {
    "mean",    "term",     "word",       "means",    "meant",     "terms",
    "thing",   "words",    "define",     "things",   "defined",   "meaning",
    "anything", "meanings", "something", "definition", "everything",
};

bool is_meta_word(std::string_view lowered) {
  return std::find(META_WORDS.begin(), META_WORDS.end(), lowered) != META_WORDS.end();
}

struct WordInfo {
  std::size_t chars = 0;
  bool has_letter = false;
  bool letters_only = true;
  std::size_t uppers = 0;
};

// The character at `i`: ASCII without a call, which is nearly every character of most notes.
unicode::Decoded char_at(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return {b, 1};
  return unicode::decode_at(text, i);
}

bool ascii_letter(char32_t ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

bool word_char(char32_t ch) {
  if (ch < 0x80) return ascii_letter(ch) || (ch >= '0' && ch <= '9');
  return unicode::is_word_char(ch);
}

WordInfo inspect(std::string_view word) {
  WordInfo info;
  for (std::size_t i = 0; i < word.size();) {
    const auto [ch, len] = char_at(word, i);
    i += len;
    ++info.chars;
    if (ch < 0x80 ? ascii_letter(ch) : unicode::is_letter(ch)) {
      info.has_letter = true;
    } else {
      info.letters_only = false;
    }
    if (ch < 0x80 ? ch >= 'A' && ch <= 'Z' : unicode::is_upper(ch)) ++info.uppers;
  }
  return info;
}

// `word` lower-cased into `out`, whose buffer is reused from word to word.
void lower_into(std::string_view word, std::string& out) {
  const bool ascii = std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    out = unicode::lower(word);
    return;
  }
  out.assign(word);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// Pieces of `text` made of word characters, cut at every other character.
std::vector<std::string_view> word_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto [ch, len] = unicode::decode_at(text, i);
    if (!unicode::is_word_char(ch)) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      start = i + len;
    }
    i += len;
  }
  if (i > start) pieces.push_back(text.substr(start, i - start));
  return pieces;
}

}  // namespace

std::unordered_set<std::string> note_terms(std::string_view title, std::string_view body,
                                           std::span<const std::string> aliases) {
  // Each distinct term word is numbered in order of first sight and pairs are counted by the
  // numbers of their two words: no text is built for a pair unless it is seen twice.
  std::unordered_map<std::string, std::uint32_t> word_ids;
  std::vector<const std::string*> words;  // by number; map nodes do not move
  std::unordered_map<std::uint64_t, int> pairs;
  // About one distinct word or pair per 16 bytes of text: room from the start instead of
  // rehashing as they come.
  word_ids.reserve(body.size() / 16);
  pairs.reserve(body.size() / 16);
  std::string lowered;  // reused from word to word

  // Segments are runs of word characters, spaces and tabs; a word pair never spans a segment.
  std::uint32_t previous = 0;  // the previous term word of the segment, when it may start a pair
  bool have_previous = false;
  std::size_t word_start = std::string_view::npos;

  auto end_word = [&](std::size_t end) {
    if (word_start == std::string_view::npos) return;
    const std::string_view word = body.substr(word_start, end - word_start);
    word_start = std::string_view::npos;
    const WordInfo info = inspect(word);
    const bool long_enough = info.chars >= 3 || (info.chars == 2 && info.uppers == 2);
    bool term = info.chars <= 30 && info.has_letter && long_enough;
    if (term) {
      lower_into(word, lowered);
      term = !chunk::is_stop_word(lowered) && !is_meta_word(lowered);
    }
    if (!term) {
      have_previous = false;
      return;
    }
    const auto [at, fresh] = word_ids.try_emplace(lowered, static_cast<std::uint32_t>(words.size()));
    if (fresh) words.push_back(&at->first);
    const std::uint32_t id = at->second;
    const bool pairable = info.letters_only && info.chars >= 3;
    if (pairable && have_previous) ++pairs[(std::uint64_t{previous} << 32) | id];
    previous = id;
    have_previous = pairable;
  };

  std::size_t i = 0;
  while (i < body.size()) {
    const auto [ch, len] = char_at(body, i);
    if (word_char(ch)) {
      if (word_start == std::string_view::npos) word_start = i;
    } else if (ch == ' ' || ch == '\t') {
      end_word(i);
    } else {
      end_word(i);
      have_previous = false;  // the segment ends
    }
    i += len;
  }
  end_word(body.size());

  std::unordered_set<std::string> terms;
  terms.reserve(word_ids.size() + pairs.size() / 4);
  for (const auto& [pair, count] : pairs) {
    if (count >= 2) terms.insert(*words[pair >> 32] + ' ' + *words[pair & 0xFFFFFFFFu]);
  }
  while (!word_ids.empty()) terms.insert(std::move(word_ids.extract(word_ids.begin()).key()));

  auto add_phrase = [&](std::string_view text) {
    const std::vector<std::string_view> pieces = word_pieces(text);
    if (pieces.size() < 2 || pieces.size() > 4) return;
    std::string phrase;
    for (const std::string_view piece : pieces) {
      if (!phrase.empty()) phrase += ' ';
      phrase += unicode::lower(piece);
    }
    terms.insert(std::move(phrase));
  };
  add_phrase(title);
  for (const std::string& alias : aliases) add_phrase(alias);
  return terms;
}

}  // namespace qv::index
