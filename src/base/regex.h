// Regular expressions with Perl-like syntax over PCRE2: UTF-8 with Unicode "\s" and "\w",
// leftmost-first matching, "^" and "$" at line feeds only (in multi-line mode), and a bound on
// the compiled program's size for patterns built from user data.
//
// A compiled Regex is immutable and may be shared by any number of threads; every match uses
// scratch space of its own.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qv {

struct RegexOptions {
  bool multiline = false;         // "^" and "$" also at line feeds (as "(?m)")
  bool case_insensitive = false;  // Unicode simple case folding (as "(?i)")
  // Largest compiled program in bytes; 0 means the library's own limits only.
  std::size_t size_limit = 0;
  // Also compiled to machine code, for fixed patterns run over every note: matches are the
  // same, found several times faster, for a one-off cost at compile time.
  bool jit = false;
};

// One match: the whole match is group 0. Views point into the subject.
class RegexMatch {
 public:
  // `offsets`: start and end per group, npos when the group is unset.
  RegexMatch(std::string_view subject, std::span<const std::size_t> offsets);

  std::size_t start() const { return offsets()[0]; }
  std::size_t end() const { return offsets()[1]; }
  std::string_view str() const { return group(0); }
  // Whether group `n` took part in the match.
  bool has(std::size_t n) const;
  // The text of group `n`; empty when it did not take part.
  std::string_view group(std::size_t n) const;
  std::size_t group_start(std::size_t n) const { return offsets()[2 * n]; }

 private:
  const std::size_t* offsets() const { return count_ <= kInline ? inline_.data() : spilled_.data(); }

  // The offsets of a few groups are kept in place, more on the heap: a note's matches are many
  // and their patterns have at most three groups.
  static constexpr std::size_t kInline = 8;
  std::string_view subject_;
  std::size_t count_;
  std::array<std::size_t, kInline> inline_{};
  std::vector<std::size_t> spilled_;
};

// What a subject is known to be: a caller that has checked a text is valid UTF-8 may say so for
// the text and for any piece of it cut at character boundaries, and the match skips its own
// check of the whole subject. A subject said to be valid must be (the matcher's behaviour on
// invalid UTF-8 it was not told to check is undefined).
enum class Utf8 { unchecked, valid };

class Regex {
 public:
  // Compiles `pattern`. Errors: Invalid carrying the library's message and the offset, or the
  // size when the program is larger than `size_limit`.
  static Result<Regex> compile(std::string_view pattern, RegexOptions options = {});

  // The leftmost match starting at or after byte `from`; none on no match, or when the subject
  // is not valid UTF-8.
  std::optional<RegexMatch> find(std::string_view subject, std::size_t from = 0,
                                 Utf8 subject_is = Utf8::unchecked) const;
  bool is_match(std::string_view subject) const { return find(subject).has_value(); }
  // Every non-overlapping match, left to right; after an empty match the search goes on one
  // character later.
  std::vector<RegexMatch> find_all(std::string_view subject, Utf8 subject_is = Utf8::unchecked) const;
  // The matches of find_all handed to `visit` one by one as they are found, none kept: for a
  // large text with many matches, where the list would cost more than the matching.
  void each_match(std::string_view subject, Utf8 subject_is, const std::function<void(RegexMatch&)>& visit) const;

 private:
  struct Code;
  struct MatchData;
  explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
  std::optional<RegexMatch> match_at(std::string_view subject, std::size_t from, Utf8 subject_is,
                                     MatchData& data) const;

  std::shared_ptr<const Code> code_;
};

}  // namespace qv
