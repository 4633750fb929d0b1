/*
 * Turns text into token ids and back as a tokenizer.json describes. from_json builds the stages
 * once: the make_ functions turn JSON steps into closures and refuse a step they don't know, so
 * encode and decode meet only supported ones. encode repairs the UTF-8, cuts out added tokens,
 * sends the stretches between them through normalizer, pre-tokenizer and BPE model, then truncates
 * and puts the template's ids around the result. decode drops special tokens and runs the decoder
 * over the remaining token strings. An empty closure stands for an absent stage, so it is tested
 * before each call.
 */
#include "core/embed/tokenizer.h"
#include "base/utf8.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "core/embed/bpe.h"
#include "core/embed/onig_regex.h"

namespace qv::embed {

namespace {

using json = nlohmann::json;

CoreError unsupported(std::string_view what, const json& j) {
  return CoreError::invalid(std::string("tokenizer ") + std::string(what) + " " + j.dump());
}

// A missing or non-string type comes back empty, matches no known step and so ends as an
// unsupported error in the caller.
std::string type_of(const json& j) {
  auto it = j.find("type");
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A value of the wrong type counts as absent here, whereas json::value would throw.
std::string string_or(const json& j, const char* key, std::string fallback) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool bool_or(const json& j, const char* key, bool fallback) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// ---- UTF-8 -------------------------------------------------------------------------------

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are not one.
std::size_t valid_utf8_at(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // `i` must be below the size: the first byte is read without a check.
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  // C0 and C1 could only start overlong forms of ASCII, and F5 and above lie beyond U+10FFFF, so
  // neither group is a lead byte.
  std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  }
  if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
  if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
  if (c == 0xF0 && b(i + 1) < 0x90) return 0;   // overlong
  if (c == 0xF4 && b(i + 1) >= 0x90) return 0;  // beyond U+10FFFF
  return n;
}

// Each bad byte gives its own U+FFFD and the scan resumes one byte later, so good text after it
// survives: E2 82 41 becomes two U+FFFD and "A".
std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t n = valid_utf8_at(s, i)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append(kReplacementChar);
      ++i;
    }
  }
  return out;
}


void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // An empty `from` would be found at `at` without moving it, and the loop would not end.
  if (from.empty()) return;
  std::string out;
  std::size_t at = 0;
  // The search goes on behind the hit in the source, so inserted text is not searched again and
  // replacing "a" by "aa" ends.
  for (std::size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(s, at, hit - at);
    out.append(to);
  }
  out.append(s, at);
  s = std::move(out);
}

// The byte-level alphabet: every byte is shown as one printable character, so byte-level
// vocabularies can hold any byte sequence as text.
struct ByteAlphabet {
  std::array<std::string, 256> to_char;
  std::unordered_map<std::string, unsigned char> to_byte;
  // Printable bytes keep their own code point; the other 68 take 256, 257 and so on in byte order.
  // The space, 0x20, is the 33rd of those and becomes 256 + 32 = U+0120. Both maps are filled
  // together, so they are exact inverses.
  ByteAlphabet() {
    char32_t extra = 256;
    for (int b = 0; b < 256; ++b) {
      bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
      utf8::append(to_char[b], printable ? static_cast<char32_t>(b) : extra++);
      to_byte.emplace(to_char[b], static_cast<unsigned char>(b));
    }
  }
};

const ByteAlphabet& byte_alphabet() {
  static const ByteAlphabet alphabet;
  return alphabet;
}

// ---- Normalizers ---------------------------------------------------------------------------

using Normalize = std::function<void(std::string&)>;

Normalize unicode_form(const icu::Normalizer2* (*instance)(UErrorCode&)) {
  return [instance](std::string& s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form = instance(status);
    if (U_FAILURE(status)) return;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(s);
    icu::UnicodeString done = form->normalize(text, status);
    if (U_FAILURE(status)) return;
    // toUTF8String appends, so the old text has to go first. It is cleared only after both ICU
    // calls have succeeded; on a failure `s` keeps its unnormalised text.
    s.clear();
    done.toUTF8String(s);
  };
}

// A pattern of a Replace or Split step: a literal string or an Oniguruma regex.
struct Pattern {
  std::string literal;
  // Null means the literal is used. It is shared because OnigRegex can only be moved, while a
  // std::function needs closures that can be copied.
  std::shared_ptr<OnigRegex> regex;

  static Result<Pattern> from_json(const json& j) {
    Pattern p;
    if (j.contains("String") && j["String"].is_string()) {
      p.literal = j["String"].get<std::string>();
    } else if (j.contains("Regex") && j["Regex"].is_string()) {
      p.regex = std::make_shared<OnigRegex>(QV_TRY(OnigRegex::compile(j["Regex"].get<std::string>())));
    } else {
      return fail(unsupported("pattern", j));
    }
    return p;
  }

  // Both kinds give ranges in order and without overlap, which Replace and split_pieces depend on.
  // The literal "aa" in "aaa" gives just [0, 2).
  std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view s) const {
    if (regex) return regex->find_all(s);
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (literal.empty()) return out;
    for (std::size_t at = 0, hit; (hit = s.find(literal, at)) != std::string::npos; at = hit + literal.size()) {
      out.emplace_back(hit, hit + literal.size());
    }
    return out;
  }
};

// Builds the closure for one step and calls itself for the members of a Sequence. A null step
// gives an empty function, which the Sequence leaves out. Members read with at() throw when
// absent; Tokenizer::from_json catches that.
Result<Normalize> make_normalizer(const json& j) {
  if (j.is_null()) return Normalize{};
  std::string type = type_of(j);
  if (type == "Sequence") {
    std::vector<Normalize> steps;
    for (const auto& step : j.at("normalizers")) {
      if (auto n = QV_TRY(make_normalizer(step))) steps.push_back(std::move(n));
    }
    return Normalize([steps](std::string& s) {
      for (const auto& step : steps) step(s);
    });
  }
  if (type == "NFC") return unicode_form(&icu::Normalizer2::getNFCInstance);
  if (type == "NFD") return unicode_form(&icu::Normalizer2::getNFDInstance);
  if (type == "NFKC") return unicode_form(&icu::Normalizer2::getNFKCInstance);
  if (type == "NFKD") return unicode_form(&icu::Normalizer2::getNFKDInstance);
  if (type == "Lowercase") {
    return Normalize([](std::string& s) {
      icu::UnicodeString text = icu::UnicodeString::fromUTF8(s);
      // The root locale keeps ids independent of the user's language; Turkish rules would lower
      // "I" to a dotless i.
      text.toLower(icu::Locale::getRoot());
      s.clear();
      text.toUTF8String(s);
    });
  }
  if (type == "Replace") {
    Pattern pattern = QV_TRY(Pattern::from_json(j.at("pattern")));
    std::string content = string_or(j, "content", "");
    return Normalize([pattern, content](std::string& s) {
      auto hits = pattern.find_all(s);
      if (hits.empty()) return;
      std::string out;
      std::size_t at = 0;
      // Copies the gap before each hit, then the content: in "a b" with pattern " ", the hit [1,
      // 2) gives "a", content, "b".
      for (auto [from, to] : hits) {
        out.append(s, at, from - at);
        out.append(content);
        at = to;
      }
      out.append(s, at);
      s = std::move(out);
    });
  }
  if (type == "Prepend") {
    std::string prefix = string_or(j, "prepend", "");
    return Normalize([prefix](std::string& s) {
      // Empty text stays empty, otherwise the prefix alone would reach the model as a token.
      if (!s.empty()) s.insert(0, prefix);
    });
  }
  if (type == "Strip") {
    bool left = bool_or(j, "strip_left", true), right = bool_or(j, "strip_right", true);
    return Normalize([left, right](std::string& s) {
      constexpr std::string_view ws = " \t\n\r\f\v";
      // For all-blank text the search returns npos, and npos + 1 wraps to 0, so everything is
      // erased.
      if (right) s.erase(s.find_last_not_of(ws) + 1);
      // With nothing but blanks, or nothing at all, npos is cut down to the size.
      if (left) s.erase(0, std::min(s.find_first_not_of(ws), s.size()));
    });
  }
  return fail(unsupported("normalizer", j));
}

// ---- Pre-tokenizers ------------------------------------------------------------------------

// A piece of the text on its way to the model; `at_start` marks the piece that begins the
// whole input (Metaspace's "first" scheme prepends only there).
struct Piece {
  std::string text;
  bool at_start = false;
};
using PreTokenize = std::function<void(std::vector<Piece>&)>;

// How a match is joined to its surroundings. "a--b" split at "-" gives: removed a, b; isolated a,
// -, -, b; merged_with_previous a-, -, b; merged_with_next a, -, -b; contiguous a, --, b.
enum class Behavior { removed, isolated, merged_with_previous, merged_with_next, contiguous };

Result<Behavior> behavior_of(const json& j) {
  static const std::pair<std::string_view, Behavior> kNames[] = {
      {"Removed", Behavior::removed},
      {"Isolated", Behavior::isolated},
      {"MergedWithPrevious", Behavior::merged_with_previous},
      {"MergedWithNext", Behavior::merged_with_next},
      {"Contiguous", Behavior::contiguous}};
  std::string name = string_or(j, "behavior", "");
  for (auto [n, b] : kNames) {
    if (n == name) return b;
  }
  // There is no default: a Split step without a known behaviour is refused.
  return fail(unsupported("split behaviour", j));
}

// Splits every piece at the pattern's matches and joins matches to their neighbours as the
// behaviour says; empty pieces are dropped.
void split_pieces(std::vector<Piece>& pieces, const Pattern& pattern, Behavior behavior, bool invert) {
  std::vector<Piece> out;
  for (auto& piece : pieces) {
    const std::string& s = piece.text;
    // The piece as alternating spans, each marked as a match or not.
    std::vector<std::tuple<std::size_t, std::size_t, bool>> spans;
    std::size_t at = 0;
    for (auto [from, to] : pattern.find_all(s)) {
      // `invert` swaps the roles: the text between hits then counts as the match, so "removed"
      // keeps the hits and drops the rest.
      if (from > at) spans.emplace_back(at, from, invert);
      spans.emplace_back(from, to, !invert);
      at = to;
    }
    if (at < s.size()) spans.emplace_back(at, s.size(), invert);

    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    bool previous_match = false;
    switch (behavior) {
      case Behavior::removed:
        for (auto [from, to, match] : spans) {
          if (!match) cuts.emplace_back(from, to);
        }
        break;
      case Behavior::isolated:
        for (auto [from, to, match] : spans) cuts.emplace_back(from, to);
        break;
      case Behavior::merged_with_previous:
        for (auto [from, to, match] : spans) {
          // Only the first match after plain text is joined; a second one directly behind it
          // starts its own piece. The test for empty cuts covers a text that begins with a match.
          if (match && !previous_match && !cuts.empty()) {
            cuts.back().second = to;
          } else {
            cuts.emplace_back(from, to);
          }
          previous_match = match;
        }
        break;
      case Behavior::merged_with_next:
        // Walking backwards makes the following piece the last cut added, so the merge mirrors the
        // case above; the reverse afterwards restores text order.
        for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
          auto [from, to, match] = *it;
          if (match && !previous_match && !cuts.empty()) {
            cuts.back().first = from;
          } else {
            cuts.emplace_back(from, to);
          }
          previous_match = match;
        }
        std::reverse(cuts.begin(), cuts.end());
        break;
      case Behavior::contiguous:
        for (auto [from, to, match] : spans) {
          if (match == previous_match && !cuts.empty()) {
            cuts.back().second = to;
          } else {
            cuts.emplace_back(from, to);
          }
          previous_match = match;
        }
        break;
    }
    for (auto [from, to] : cuts) {
      // Only the cut from byte 0 inherits at_start. If "removed" drops a leading match, no later
      // cut takes the mark over.
      if (to > from) out.push_back({s.substr(from, to - from), piece.at_start && from == 0});
    }
  }
  pieces = std::move(out);
}

// Alternatives are tried in order. A single space is taken along with the word behind it, and
// `\s+(?!\S)` leaves the last space of a run for that word: "a  b" with two spaces splits into
// "a", " " and " b".
constexpr std::string_view kGpt2Pattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

Result<PreTokenize> make_pre_tokenizer(const json& j) {
  if (j.is_null()) return PreTokenize{};
  std::string type = type_of(j);
  if (type == "Sequence") {
    std::vector<PreTokenize> steps;
    for (const auto& step : j.at("pretokenizers")) {
      // Null steps yield an empty function and are left out, so the closure below can call each
      // step without a test.
      if (auto p = QV_TRY(make_pre_tokenizer(step))) steps.push_back(std::move(p));
    }
    return PreTokenize([steps](std::vector<Piece>& pieces) {
      for (const auto& step : steps) step(pieces);
    });
  }
  if (type == "Split") {
    Pattern pattern = QV_TRY(Pattern::from_json(j.at("pattern")));
    Behavior behavior = QV_TRY(behavior_of(j));
    bool invert = bool_or(j, "invert", false);
    return PreTokenize([pattern, behavior, invert](std::vector<Piece>& pieces) {
      split_pieces(pieces, pattern, behavior, invert);
    });
  }
  if (type == "ByteLevel") {
    bool prefix_space = bool_or(j, "add_prefix_space", false);
    std::optional<Pattern> gpt2;
    if (bool_or(j, "use_regex", true)) {
      gpt2 = Pattern{{}, std::make_shared<OnigRegex>(QV_TRY(OnigRegex::compile(kGpt2Pattern)))};
    }
    return PreTokenize([prefix_space, gpt2](std::vector<Piece>& pieces) {
      if (prefix_space) {
        // The space goes on every piece present at this point, before the split below, so the
        // pieces that split makes get none of their own.
        for (auto& p : pieces) {
          if (!p.text.starts_with(' ')) p.text.insert(0, " ");
        }
      }
      // The split has to come before the byte mapping: afterwards a space is a printable character
      // and `\s` no longer finds it.
      if (gpt2) split_pieces(pieces, *gpt2, Behavior::isolated, false);
      const auto& alphabet = byte_alphabet();
      for (auto& p : pieces) {
        std::string mapped;
        for (unsigned char c : p.text) mapped += alphabet.to_char[c];
        p.text = std::move(mapped);
      }
    });
  }
  if (type == "Metaspace") {
    std::string replacement = string_or(j, "replacement", "\xE2\x96\x81");
    // Files written before the prepend scheme existed say add_prefix_space instead.
    std::string scheme = string_or(j, "prepend_scheme", bool_or(j, "add_prefix_space", true) ? "always" : "never");
    if (scheme != "always" && scheme != "first" && scheme != "never") return fail(unsupported("metaspace scheme", j));
    bool split = bool_or(j, "split", true);
    Pattern marker{replacement, nullptr};
    return PreTokenize([replacement, scheme, split, marker](std::vector<Piece>& pieces) {
      for (auto& p : pieces) {
        replace_all(p.text, " ", replacement);
        // With "_" as replacement and scheme "always", "hi you" becomes "_hi_you" and the split
        // below gives "_hi" and "_you". Text that began with a space already starts with the
        // marker and gets no second one.
        bool prepend = scheme == "always" || (scheme == "first" && p.at_start);
        if (prepend && !p.text.starts_with(replacement)) p.text.insert(0, replacement);
      }
      if (split) split_pieces(pieces, marker, Behavior::merged_with_next, false);
    });
  }
  return fail(unsupported("pre-tokenizer", j));
}

// ---- Decoders ------------------------------------------------------------------------------

using Decode = std::function<void(std::vector<std::string>&)>;

// "<0xNN>" as its byte, or nothing.
std::optional<unsigned char> fallback_byte(std::string_view token) {
  // Exactly two upper-case hex digits are accepted: "<0xE2>" gives 14 * 16 + 2 = 226, while
  // "<0xe2>" stays ordinary text.
  if (token.size() != 6 || !token.starts_with("<0x") || token.back() != '>') return std::nullopt;
  unsigned value = 0;
  for (char c : token.substr(3, 2)) {
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
  }
  return static_cast<unsigned char>(value);
}

// Decoder steps change the token list in place and may change its length, so their order in a
// Sequence matters: a Strip after Fuse trims the whole text, before it each token.
Result<Decode> make_decoder(const json& j) {
  if (j.is_null()) return Decode{};
  std::string type = type_of(j);
  if (type == "Sequence") {
    std::vector<Decode> steps;
    for (const auto& step : j.at("decoders")) {
      if (auto d = QV_TRY(make_decoder(step))) steps.push_back(std::move(d));
    }
    return Decode([steps](std::vector<std::string>& tokens) {
      for (const auto& step : steps) step(tokens);
    });
  }
  if (type == "Replace") {
    Pattern pattern = QV_TRY(Pattern::from_json(j.at("pattern")));
    // Only literal patterns are supported here, because the closure hands the literal to
    // replace_all.
    if (pattern.regex) return fail(unsupported("decoder", j));
    std::string content = string_or(j, "content", "");
    return Decode([pattern, content](std::vector<std::string>& tokens) {
      for (auto& t : tokens) replace_all(t, pattern.literal, content);
    });
  }
  if (type == "ByteFallback") {
    // Runs of byte tokens become their text when they form valid UTF-8, else one U+FFFD per byte.
    return Decode([](std::vector<std::string>& tokens) {
      std::vector<std::string> out;
      std::string bytes;
      std::size_t count = 0;
      // Bytes are held back because one character can span several tokens: <0xC3> <0xA9> gives one
      // "é". One bad byte spoils its whole run, so <0x41> <0xFF> becomes two U+FFFD.
      auto flush = [&] {
        if (count == 0) return;
        if (sanitize_utf8(bytes) == bytes) {
          out.push_back(bytes);
        } else {
          for (std::size_t i = 0; i < count; ++i) out.emplace_back(kReplacementChar);
        }
        bytes.clear();
        count = 0;
      };
      for (auto& t : tokens) {
        if (auto b = fallback_byte(t)) {
          bytes += static_cast<char>(*b);
          ++count;
        } else {
          flush();
          out.push_back(std::move(t));
        }
      }
      // A run that reaches the end of the list has no ordinary token behind it to trigger the
      // flush.
      flush();
      tokens = std::move(out);
    });
  }
  if (type == "Fuse") {
    return Decode([](std::vector<std::string>& tokens) {
      std::string all;
      for (const auto& t : tokens) all += t;
      // The list always ends up with one string, an empty one if there were no tokens.
      tokens = {std::move(all)};
    });
  }
  if (type == "Strip") {
    std::string content = string_or(j, "content", " ");
    std::size_t start = j.value("start", 0u), stop = j.value("stop", 0u);
    return Decode([content, start, stop](std::vector<std::string>& tokens) {
      for (auto& t : tokens) {
        // `start` and `stop` are upper bounds on the copies removed, not positions: with content "
        // " and start 1, two leading spaces become one.
        for (std::size_t i = 0; i < start && t.starts_with(content); ++i) t.erase(0, content.size());
        for (std::size_t i = 0; i < stop && t.ends_with(content); ++i) t.erase(t.size() - content.size());
      }
    });
  }
  if (type == "ByteLevel") {
    return Decode([](std::vector<std::string>& tokens) {
      const auto& alphabet = byte_alphabet();
      // Bytes of all tokens are joined before the UTF-8 check, since a character may be split
      // between tokens.
      std::string bytes;
      for (const auto& t : tokens) {
        for (std::size_t i = 0; i < t.size();) {
          // At least one byte is consumed, so a malformed sequence can't stall the loop.
          std::size_t n = std::max<std::size_t>(1, valid_utf8_at(t, i));
          auto it = alphabet.to_byte.find(t.substr(i, n));
          // Characters outside the alphabet stand for no byte and are dropped.
          if (it != alphabet.to_byte.end()) bytes += static_cast<char>(it->second);
          i += n;
        }
      }
      tokens = {sanitize_utf8(bytes)};
    });
  }
  if (type == "Metaspace") {
    std::string replacement = string_or(j, "replacement", "\xE2\x96\x81");
    // The same defaults as in the pre-tokenizer, so the decoder expects a leading marker in the
    // same cases.
    bool strip_first = string_or(j, "prepend_scheme", bool_or(j, "add_prefix_space", true) ? "always" : "never") != "never";
    return Decode([replacement, strip_first](std::vector<std::string>& tokens) {
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        replace_all(tokens[i], replacement, " ");
        // Takes back the one marker put before the text; spaces in later tokens separate words and
        // stay.
        if (i == 0 && strip_first && tokens[i].starts_with(' ')) tokens[i].erase(0, 1);
      }
    });
  }
  return fail(unsupported("decoder", j));
}

// ---- Added tokens --------------------------------------------------------------------------

// A byte trie of the added tokens, matched leftmost-longest on the raw text before any
// normalisation (the files' added tokens are all unnormalised).
class AddedTokens {
 public:
  void add(std::string_view text, std::int32_t id) {
    std::size_t node = 0;
    for (unsigned char c : text) {
      // Node and byte together form the key: node 3 with byte 65 is 3 * 256 + 65 = 833.
      // ids_.size() is the number of the next new node and is used only if the edge didn't exist;
      // the -1 pushed for it means that no token ends there.
      auto [it, fresh] = edges_.try_emplace(node * 256 + c, ids_.size());
      if (fresh) ids_.push_back(-1);
      node = it->second;
    }
    // The same text added twice keeps the later id.
    ids_[node] = id;
  }
  // The id and length of the longest added token that starts at `at`.
  std::optional<std::pair<std::int32_t, std::size_t>> match(std::string_view s, std::size_t at) const {
    std::optional<std::pair<std::int32_t, std::size_t>> best;
    std::size_t node = 0;
    for (std::size_t i = at; i < s.size(); ++i) {
      auto it = edges_.find(node * 256 + static_cast<unsigned char>(s[i]));
      if (it == edges_.end()) break;
      node = it->second;
      // A hit doesn't stop the walk: with "<a>" and "<a><b>" both added, the longer one wins where
      // it fits and the shorter is the fallback.
      if (ids_[node] >= 0) best = {{ids_[node], i + 1 - at}};
    }
    return best;
  }
  // The root alone counts as one node, so a size of 1 means nothing was added.
  bool empty() const { return ids_.size() <= 1; }

 private:
  std::unordered_map<std::size_t, std::size_t> edges_;
  std::vector<std::int32_t> ids_{-1};  // node 0 is the root
};

}  // namespace

// ---- The tokenizer -------------------------------------------------------------------------


namespace {

// The ids a template's special token stands for.
Result<std::vector<std::int32_t>> template_ids(const json& special_tokens, const json& item) {
  std::string name = item.at("SpecialToken").at("id").get<std::string>();
  auto it = special_tokens.find(name);
  if (it == special_tokens.end()) return fail(CoreError::invalid("tokenizer template names unknown token " + name));
  return it->at("ids").get<std::vector<std::int32_t>>();
}

// The post-processor's special-token ids before and after the text.
struct Surround {
  std::vector<std::int32_t> prefix, suffix;
};

// Reads the single-text template. Special tokens before the Sequence item go to the prefix, those
// after it to the suffix, each in template order. A second Sequence item is refused, as there is
// only one text to place.
Status read_template(const json& j, Surround& impl) {
  bool seen_sequence = false;
  for (const auto& item : j.at("single")) {
    if (item.contains("Sequence")) {
      if (seen_sequence) return fail(unsupported("template", j["single"]));
      seen_sequence = true;
    } else if (item.contains("SpecialToken")) {
      auto ids = QV_TRY(template_ids(j.at("special_tokens"), item));
      auto& side = seen_sequence ? impl.suffix : impl.prefix;
      side.insert(side.end(), ids.begin(), ids.end());
    } else {
      return fail(unsupported("template item", item));
    }
  }
  return {};
}

Status read_post_processor(const json& j, Surround& impl) {
  if (j.is_null()) return {};
  std::string type = type_of(j);
  if (type == "TemplateProcessing") return read_template(j, impl);
  if (type == "ByteLevel") return {};  // only moves offsets, which we do not keep
  if (type == "Sequence") {
    // All steps append to the same Surround, so the ids of several templates add up in order.
    for (const auto& step : j.at("processors")) QV_TRY_VOID(read_post_processor(step, impl));
    return {};
  }
  return fail(unsupported("post-processor", j));
}

}  // namespace

struct Tokenizer::Impl {
  Bpe model;
  AddedTokens added;
  std::vector<bool> special;  // by id
  Normalize normalize;
  PreTokenize pre_tokenize;
  Decode decode;
  Surround around;
  // 0 means that the file sets no limit.
  std::size_t default_max = 0;               // the file's own truncation
  std::int32_t pad = 0;

  bool is_special(std::int32_t id) const {
    // `special` reaches only to the highest special id, so a larger id is an ordinary token;
    // negative ids are ruled out before the cast.
    return id >= 0 && static_cast<std::size_t>(id) < special.size() && special[static_cast<std::size_t>(id)];
  }
};

Tokenizer::Tokenizer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
Tokenizer::~Tokenizer() = default;

Result<Tokenizer> Tokenizer::from_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(CoreError::io(IoError::last("cannot open " + file.string())));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return from_json(buffer.str());
}

Result<Tokenizer> Tokenizer::from_json(std::string_view text) {
  // The false turns off exceptions for syntax errors and gives a discarded value instead; the try
  // below is for missing members and wrong types.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail(CoreError::invalid("tokenizer.json is not a JSON object"));
  try {
    auto impl = std::make_unique<Impl>();
    impl->model = QV_TRY(Bpe::from_json(j.at("model")));
    if (auto it = j.find("added_tokens"); it != j.end() && it->is_array()) {
      for (const auto& t : *it) {
        auto content = t.at("content").get<std::string>();
        auto id = t.at("id").get<std::int32_t>();
        // The trie compares exact bytes and can't take in neighbouring spaces or check word
        // boundaries, so tokens asking for that are refused instead of being matched wrongly.
        if (bool_or(t, "lstrip", false) || bool_or(t, "rstrip", false) || bool_or(t, "single_word", false)) {
          return fail(unsupported("added token", t));
        }
        impl->added.add(content, id);
        impl->model.add_token(content, id);
        if (bool_or(t, "special", false) && id >= 0) {
          // Grown on demand; the new entries are false, so ids in between stay ordinary.
          if (impl->special.size() <= static_cast<std::size_t>(id)) impl->special.resize(static_cast<std::size_t>(id) + 1);
          impl->special[static_cast<std::size_t>(id)] = true;
        }
      }
    }
    // A missing member and an explicit null both arrive as null and leave the stage empty.
    impl->normalize = QV_TRY(make_normalizer(j.value("normalizer", json())));
    impl->pre_tokenize = QV_TRY(make_pre_tokenizer(j.value("pre_tokenizer", json())));
    impl->decode = QV_TRY(make_decoder(j.value("decoder", json())));
    QV_TRY_VOID(read_post_processor(j.value("post_processor", json()), impl->around));
    if (auto t = j.value("truncation", json()); t.is_object()) impl->default_max = t.value("max_length", 0u);
    // An explicit pad_id wins over the model's "<pad>"; with neither, pad stays 0.
    if (auto p = j.value("padding", json()); p.is_object() && p.contains("pad_id")) {
      impl->pad = p["pad_id"].get<std::int32_t>();
    } else if (auto pad = impl->model.id("<pad>")) {
      impl->pad = *pad;
    }
    return Tokenizer(std::move(impl));
  } catch (const json::exception& e) {
    return fail(CoreError::invalid(std::string("tokenizer.json: ") + e.what()));
  }
}

Result<std::vector<std::int32_t>> Tokenizer::encode(std::string_view raw, std::size_t max_tokens) const {
  const Impl& impl = *impl_;
  // Repair comes first because the regex search requires valid UTF-8.
  std::string text = sanitize_utf8(raw);
  std::vector<std::int32_t> ids;

  // Encodes text[from, to) and appends to ids, so segments have to be handled in text order. Only
  // a segment at byte 0 is marked as the start; text behind a leading added token is not.
  auto encode_segment = [&](std::size_t from, std::size_t to) -> Status {
    if (to <= from) return {};
    std::string segment = text.substr(from, to - from);
    if (impl.normalize) impl.normalize(segment);
    std::vector<Piece> pieces{{std::move(segment), from == 0}};
    if (impl.pre_tokenize) impl.pre_tokenize(pieces);
    for (const auto& p : pieces) QV_TRY_VOID(impl.model.tokenize(p.text, ids));
    return {};
  };
  std::size_t plain_from = 0;
  // Going byte by byte can't cut a character in half: added tokens come from JSON strings, so they
  // start and end on character boundaries. For "hi<x>yo" with "<x>" added, [0, 2) is encoded, the
  // token's id is pushed, and [5, 7) is left for the call after the loop.
  for (std::size_t at = 0; at < text.size();) {
    auto hit = impl.added.empty() ? std::nullopt : impl.added.match(text, at);
    if (!hit) {
      ++at;
      continue;
    }
    QV_TRY_VOID(encode_segment(plain_from, at));
    ids.push_back(hit->first);
    at += hit->second;
    plain_from = at;
  }
  QV_TRY_VOID(encode_segment(plain_from, text.size()));

  std::size_t limit = max_tokens != 0 ? max_tokens : impl.default_max;
  if (limit != 0) {
    std::size_t specials = impl.around.prefix.size() + impl.around.suffix.size();
    // Room for the template's ids is set aside first: a limit of 8 with 2 specials keeps 6 text
    // ids. The comparison stops the unsigned subtraction from wrapping when the limit is below the
    // specials; then no text ids are kept.
    ids.resize(std::min(ids.size(), limit > specials ? limit - specials : 0));
  }
  std::vector<std::int32_t> out;
  out.reserve(impl.around.prefix.size() + ids.size() + impl.around.suffix.size());
  out.insert(out.end(), impl.around.prefix.begin(), impl.around.prefix.end());
  out.insert(out.end(), ids.begin(), ids.end());
  out.insert(out.end(), impl.around.suffix.begin(), impl.around.suffix.end());
  return out;
}

// Only ids marked special are skipped, so other added tokens appear in the text. Without a decoder
// the token strings are joined as they are.
std::string Tokenizer::decode(std::span<const std::int32_t> ids) const {
  std::vector<std::string> tokens;
  for (auto id : ids) {
    if (!impl_->is_special(id)) tokens.emplace_back(impl_->model.token(id));
  }
  if (impl_->decode) impl_->decode(tokens);
  std::string out;
  for (const auto& t : tokens) out += t;
  return out;
}

std::int32_t Tokenizer::pad_id() const { return impl_->pad; }

}  // namespace qv::embed
