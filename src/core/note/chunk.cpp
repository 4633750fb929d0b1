// Chunking works on lines (headings and code fences are line-level) and counts sizes in bytes;
// terms work on characters. Both use the character classes of core/query/unicode.h.
#include "core/note/chunk.h"

#include <algorithm>
#include <unordered_set>

#include "base/numbering.h"
#include "base/unicode.h"
#include "base/utf8.h"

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
  std::string_view heading_line;  // the line that opened the section, as written; empty for the first
};

std::vector<Section> split_sections(std::string_view title, std::string_view body) {
  std::vector<Section> sections;
  std::vector<Heading> stack;
  const std::string_view title_text = utf8::prefix(title, HEADING_TEXT_LIMIT);
  Section current{std::string(title_text), {}, {}};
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
          heading.text.resize(utf8::prefix(heading.text, HEADING_TEXT_LIMIT).size());
          stack.push_back(std::move(heading));
        }
        current = Section{std::string(title_text), {}, line};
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
  // Once the last chunk a note may have is made, the rest of the note joins its text.
  std::string* rest = nullptr;
  for (const Section& section : split_sections(title, body)) {
    if (rest && !section.heading_line.empty()) rest->append("\n\n").append(section.heading_line);
    const std::string_view t = unicode::trim(section.body);
    std::vector<std::string> candidates;
    if (t.size() <= CHUNK_LIMIT) {
      candidates.emplace_back(t);
    } else {
      candidates = pack_paragraphs(t);
    }
    for (std::string& candidate : candidates) {
      if (unicode::trim(candidate).empty()) continue;
      if (rest) {
        rest->append("\n\n").append(candidate);
        continue;
      }
      chunks.push_back(Chunk{section.heading_path, std::move(candidate),
                             static_cast<std::uint32_t>(chunks.size())});
      if (chunks.size() == MAX_CHUNKS) rest = &chunks.back().text;
    }
  }
  if (chunks.empty()) chunks.push_back(Chunk{std::string(utf8::prefix(title, HEADING_TEXT_LIMIT)), {}, 0});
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

constexpr bool ascii_letter(char32_t ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// ASCII letters and digits: the word characters of nearly every byte of most notes, without a
// call. Every byte has an entry (false from 0x80 on), so a run of them is scanned with one load
// and one test per byte.
constexpr std::array<bool, 256> kAsciiWordChar = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 128; ++c) table[c] = ascii_letter(static_cast<char32_t>(c)) || (c >= '0' && c <= '9');
  return table;
}();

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

// The body size up to which note_terms sizes its tables for the whole body.
constexpr std::size_t kTermTablesFrom = 64 * 1024;

// How often each pair of word numbers was seen, counted up to twice: open addressing over the
// pairs, which a note has a few hundred of.
class PairCounts {
 public:
  explicit PairCounts(std::size_t expected) : pairs_(core::table_size(expected), kFree), twice_(pairs_.size(), 0) {}

  void add(std::uint64_t pair) {
    const std::size_t mask = pairs_.size() - 1;
    std::size_t i = slot(pair);
    for (; pairs_[i] != kFree; i = (i + 1) & mask) {
      if (pairs_[i] == pair) {
        if (!twice_[i]) repeated_.push_back(pair);
        twice_[i] = 1;
        return;
      }
    }
    pairs_[i] = pair;
    if (2 * ++size_ > pairs_.size()) grow();
  }

  // The pairs seen at least twice, in the order they were seen the second time.
  const std::vector<std::uint64_t>& repeated() const { return repeated_; }

 private:
  static constexpr std::uint64_t kFree = ~std::uint64_t{0};  // word numbers never reach 2^32 - 1

  std::size_t slot(std::uint64_t pair) const {
    return static_cast<std::size_t>((pair * 0x9E3779B97F4A7C15ull) >> 32) & (pairs_.size() - 1);
  }

  void grow() {
    std::vector<std::uint64_t> pairs(2 * pairs_.size(), kFree);
    std::vector<std::uint8_t> twice(pairs.size(), 0);
    pairs.swap(pairs_);
    twice.swap(twice_);
    const std::size_t mask = pairs_.size() - 1;
    for (std::size_t j = 0; j < pairs.size(); ++j) {
      if (pairs[j] == kFree) continue;
      std::size_t i = slot(pairs[j]);
      while (pairs_[i] != kFree) i = (i + 1) & mask;
      pairs_[i] = pairs[j];
      twice_[i] = twice[j];
    }
  }

  std::vector<std::uint64_t> pairs_;
  std::vector<std::uint8_t> twice_;  // 1 when seen again
  std::vector<std::uint64_t> repeated_;
  std::size_t size_ = 0;
};

}  // namespace

std::vector<std::string> note_terms(std::string_view title, std::string_view body,
                                    std::span<const std::string> aliases) {
  // A word's fate depends on its spelling alone, so it is decided once per distinct spelling;
  // each distinct term word (lower-cased) gets a number, and pairs are counted by the numbers of
  // their two words: no text is built for a pair unless it is seen twice.
  struct Spelling {
    std::uint32_t word;  // the number of its term word
    bool term;
    bool pairable;
  };
  // The tables start at the room a note of a few pages needs and grow with what they meet: a
  // large document repeats its words, and tables sized by its bytes took more time to clear (and
  // to map afresh: a megabyte or more is a mapping of its own) than to fill.
  const std::size_t room = std::min<std::size_t>(body.size(), kTermTablesFrom);
  core::Numbering spellings(room / 16);
  std::vector<Spelling> fates;  // by spelling number
  core::Numbering words(room / 16);
  PairCounts pairs(room / 6);  // (first << 32 | second); room for prose, which has fewer
  std::string lowered;             // reused from spelling to spelling

  // Segments are runs of word characters, spaces and tabs; a word pair never spans a segment.
  std::uint32_t previous = 0;  // the previous term word of the segment, when it may start a pair
  bool have_previous = false;

  auto end_word = [&](std::string_view word) {
    const auto [spelling, fresh] = spellings.add(word);
    if (fresh) {
      const WordInfo info = inspect(word);
      const bool long_enough = info.chars >= 3 || (info.chars == 2 && info.uppers == 2);
      Spelling s{0, info.chars <= 30 && info.has_letter && long_enough, info.letters_only && info.chars >= 3};
      if (s.term) {
        lower_into(word, lowered);
        s.term = !chunk::is_stop_word(lowered) && !is_meta_word(lowered);
        if (s.term) s.word = words.add(lowered).first;
      }
      fates.push_back(s);
    }
    const Spelling s = fates[spelling];
    if (!s.term) {
      have_previous = false;
      return;
    }
    if (s.pairable && have_previous) pairs.add((std::uint64_t{previous} << 32) | s.word);
    previous = s.word;
    have_previous = s.pairable;
  };

  // Each round takes a word (a run of word characters, maybe empty) and the character after it.
  std::size_t i = 0;
  while (i < body.size()) {
    const std::size_t start = i;
    unicode::Decoded after{0, 0};  // none at the end of the text
    while (true) {
      while (i < body.size() && kAsciiWordChar[static_cast<unsigned char>(body[i])]) ++i;
      if (i == body.size()) break;
      const auto b = static_cast<unsigned char>(body[i]);
      if (b < 0x80) {
        after = {b, 1};
        break;
      }
      const auto d = unicode::decode_at(body, i);
      if (!unicode::is_word_char(d.ch)) {
        after = d;
        break;
      }
      i += d.len;
    }
    if (i > start) end_word(body.substr(start, i - start));
    if (after.len == 0) break;
    if (after.ch != ' ' && after.ch != '\t') have_previous = false;  // the segment ends
    i += after.len;
  }

  // Words and pairs are each distinct (a pair holds a space, a word never does); a phrase may
  // repeat a pair or another phrase, so only phrases are checked before they join.
  const std::vector<std::uint64_t>& repeated = pairs.repeated();
  std::vector<std::string> terms;
  terms.reserve(words.size() + repeated.size() + 1 + aliases.size());
  for (std::uint32_t n = 0; n < words.size(); ++n) terms.emplace_back(words.key(n));
  const std::size_t first_pair = terms.size();
  for (const std::uint64_t pair : repeated) {
    const std::string_view a = words.key(static_cast<std::uint32_t>(pair >> 32));
    const std::string_view b = words.key(static_cast<std::uint32_t>(pair & 0xFFFFFFFFu));
    std::string& text = terms.emplace_back();
    text.reserve(a.size() + 1 + b.size());
    text.append(a).append(1, ' ').append(b);
  }
  auto add_phrase = [&](std::string_view text) {
    const std::vector<std::string_view> pieces = word_pieces(text);
    if (pieces.size() < 2 || pieces.size() > 4) return;
    std::string phrase;
    for (const std::string_view piece : pieces) {
      if (!phrase.empty()) phrase += ' ';
      phrase += unicode::lower(piece);
    }
    if (std::find(terms.begin() + static_cast<std::ptrdiff_t>(first_pair), terms.end(), phrase) == terms.end()) {
      terms.push_back(std::move(phrase));
    }
  };
  add_phrase(title);
  for (const std::string& alias : aliases) add_phrase(alias);
  return terms;
}

}  // namespace qv::index
