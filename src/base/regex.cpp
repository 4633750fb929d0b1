/*
 * Compiles patterns with PCRE2 and searches UTF-8 text with them. Single and repeated searches
 * both go through match_at, which needs scratch space made for the same pattern. Each match copies
 * its offsets out of that space, so it survives the next search, but its groups are views into the
 * subject, whose bytes must outlive it.
 */
#include "base/regex.h"

// Must precede pcre2.h, which maps its unsuffixed names to the 8-bit library by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

#include <fmt/format.h>

namespace qv {

struct Regex::Code {
  pcre2_code* code = nullptr;
  // Also runs after a failed compile, when the pointer is null; pcre2_code_free accepts that.
  ~Code() { pcre2_code_free(code); }
};

// Scratch space of one search, or of the searches of one find_all.
struct Regex::MatchData {
  // Sized from the pattern, so there is an offset pair for every group. A failed allocation leaves
  // null, which match_at checks.
  explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

namespace {
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* c) const { pcre2_compile_context_free(c); }
};

std::string pcre_message(int code) {
  PCRE2_UCHAR buf[256];
  if (pcre2_get_error_message(code, buf, sizeof buf) < 0) return fmt::format("error {}", code);
  return reinterpret_cast<const char*>(buf);
}

// Steps over continuation bytes (10xxxxxx): from 0 in "é" (C3 A9) it gives 2. At the end of the
// text it gives size + 1, which ends the loop in each_match.
std::size_t next_char(std::string_view s, std::size_t i) {
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

RegexMatch::RegexMatch(std::string_view subject, std::span<const std::size_t> offsets)
    : subject_(subject), count_(offsets.size()) {
  if (count_ <= kInline) {
    std::copy(offsets.begin(), offsets.end(), inline_.begin());
  } else {
    spilled_.assign(offsets.begin(), offsets.end());
  }
}

// Offsets lie in start and end pairs: group 1 is at 2 and 3, so it needs a count of at least 4. A
// group that took no part holds npos.
bool RegexMatch::has(std::size_t n) const { return 2 * n + 1 < count_ && offsets()[2 * n] != std::string_view::npos; }

std::string_view RegexMatch::group(std::size_t n) const {
  // A group that matched empty text also gives an empty view; has() tells the two apart.
  if (!has(n)) return {};
  return subject_.substr(offsets()[2 * n], offsets()[2 * n + 1] - offsets()[2 * n]);
}

Result<Regex> Regex::compile(std::string_view pattern, RegexOptions options) {
  std::unique_ptr<pcre2_compile_context, CompileContextDeleter> ctx(pcre2_compile_context_create(nullptr));
  if (!ctx) return fail(CoreError::invalid("regex: out of memory"));
  // Line feeds alone end lines, so a CR before an LF is an ordinary character.
  pcre2_set_newline(ctx.get(), PCRE2_NEWLINE_LF);
  uint32_t flags = PCRE2_UTF | PCRE2_UCP;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  if (options.case_insensitive) flags |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  auto code = std::make_shared<Code>();
  code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                             &error, &offset, ctx.get());
  if (!code->code) {
    return fail(CoreError::invalid(fmt::format("regex: {} at offset {}", pcre_message(error), offset)));
  }
  // A limit of 0 means none. The size is taken before the JIT step, so machine code is not
  // counted.
  if (options.size_limit != 0) {
    std::size_t size = 0;
    pcre2_pattern_info(code->code, PCRE2_INFO_SIZE, &size);
    if (size > options.size_limit) {
      return fail(CoreError::invalid(
          fmt::format("regex: compiled program of {} bytes exceeds the limit of {}", size, options.size_limit)));
    }
  }
  // Without machine code (a platform without it, no memory) the interpreter matches alike.
  if (options.jit) (void)pcre2_jit_compile(code->code, PCRE2_JIT_COMPLETE);
  return Regex(std::move(code));
}

std::optional<RegexMatch> Regex::match_at(std::string_view subject, std::size_t from, Utf8 subject_is,
                                          MatchData& data) const {
  if (from > subject.size() || !data.data) return std::nullopt;
  // Skipping PCRE2's check on invalid text is undefined behaviour, so Utf8::valid is a promise by
  // the caller.
  const uint32_t flags = subject_is == Utf8::valid ? PCRE2_NO_UTF_CHECK : 0;
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, flags,
                       data.data, nullptr);
  // Machine code backtracks on a small fixed stack; where that runs out the interpreter, whose
  // limits are far larger, decides.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                     flags | PCRE2_NO_JIT, data.data, nullptr);
  }
  // Errors, such as invalid UTF-8 or an exhausted match limit, end here as no match too.
  if (rc <= 0) return std::nullopt;
  static_assert(PCRE2_UNSET == std::string_view::npos && sizeof(PCRE2_SIZE) == sizeof(std::size_t));
  return RegexMatch(subject, std::span<const std::size_t>(pcre2_get_ovector_pointer(data.data),
                                                          2 * pcre2_get_ovector_count(data.data)));
}

std::optional<RegexMatch> Regex::find(std::string_view subject, std::size_t from, Utf8 subject_is) const {
  MatchData data(code_->code);
  return match_at(subject, from, subject_is, data);
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject, Utf8 subject_is) const {
  std::vector<RegexMatch> out;
  each_match(subject, subject_is, [&](RegexMatch& m) { out.push_back(std::move(m)); });
  return out;
}

void Regex::each_match(std::string_view subject, Utf8 subject_is, const std::function<void(RegexMatch&)>& visit) const {
  MatchData data(code_->code);
  std::size_t from = 0;
  while (from <= subject.size()) {
    auto m = match_at(subject, from, subject_is, data);
    subject_is = Utf8::valid;  // checked on the first search when it had to be
    if (!m) break;
    // An empty match must advance by one character or the loop would never end: "a*" on "baa"
    // matches at 0 (empty), 1 to 3, and 3 (empty), then 4 stops it. The step is computed before
    // the visit because the visitor may move the match away, as find_all does.
    from = m->end() > m->start() ? m->end() : next_char(subject, m->end());
    visit(*m);
  }
}

}  // namespace qv
