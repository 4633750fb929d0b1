/*
 * Compiles Ruby-syntax patterns and collects the byte ranges of their matches. compile sets up the
 * library once, then passes an Impl owning the compiled regex to the handle. find_all searches
 * again from the end of the last match while holding the Impl's mutex, so searches on one handle
 * take turns.
 */
#include "core/embed/onig_regex.h"

#include <oniguruma.h>

#include <mutex>
#include <string>

namespace qv::embed {

namespace {

void initialize_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
}

std::string error_text(int code, OnigErrorInfo* info) {
  OnigUChar buffer[ONIG_MAX_ERROR_MESSAGE_LEN];
  int n = info != nullptr ? onig_error_code_to_str(buffer, code, info) : onig_error_code_to_str(buffer, code);
  return std::string(reinterpret_cast<const char*>(buffer), n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

struct OnigRegex::Impl {
  regex_t* regex = nullptr;
  // A search writes the regex's internal scratch state in some Oniguruma builds; serialise.
  std::mutex search;
  ~Impl() {
    if (regex != nullptr) onig_free(regex);
  }
};

OnigRegex::OnigRegex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OnigRegex::OnigRegex(OnigRegex&&) noexcept = default;
OnigRegex& OnigRegex::operator=(OnigRegex&&) noexcept = default;
OnigRegex::~OnigRegex() = default;

Result<OnigRegex> OnigRegex::compile(std::string_view pattern) {
  initialize_once();
  auto impl = std::make_unique<Impl>();
  OnigErrorInfo info{};
  const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
  int rc = onig_new(&impl->regex, begin, begin + pattern.size(), ONIG_OPTION_NONE, ONIG_ENCODING_UTF8,
                    ONIG_SYNTAX_RUBY, &info);
  if (rc != ONIG_NORMAL) {
    // Null tells ~Impl that a failed compile left nothing to free.
    impl->regex = nullptr;
    return fail(CoreError::invalid("regex \"" + std::string(pattern) + "\": " + error_text(rc, &info)));
  }
  return OnigRegex(std::move(impl));
}

std::vector<std::pair<std::size_t, std::size_t>> OnigRegex::find_all(std::string_view text) const {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // One region is reused for each search; the 1 frees the struct itself along with its arrays.
  std::unique_ptr<OnigRegion, void (*)(OnigRegion*)> region(onig_region_new(),
                                                            [](OnigRegion* r) { onig_region_free(r, 1); });
  std::lock_guard lock(impl_->search);
  const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
  const auto* end = begin + text.size();
  std::size_t at = 0;
  // `<=` allows a last search at the very end, where only an empty match is possible. For `a*` on
  // "baa", the empty match at 0 moves `at` to 1, [1, 3) is kept, and the empty match at 3 ends the
  // loop.
  while (at <= text.size()) {
    // Only the start moves; the subject stays the whole text, so look-behind still sees the bytes
    // before `at`.
    int pos = onig_search(impl_->regex, begin, end, begin + at, end, region.get(), ONIG_OPTION_NONE);
    if (pos < 0) break;  // ONIG_MISMATCH or an error: no further matches
    auto from = static_cast<std::size_t>(region->beg[0]);
    auto to = static_cast<std::size_t>(region->end[0]);
    if (to > from) {
      out.emplace_back(from, to);
      at = to;
    } else {
      // An empty match: step over one whole UTF-8 character so the search moves on.
      at = from + 1;
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
  }
  return out;
}

}  // namespace qv::embed
