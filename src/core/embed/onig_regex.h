// Oniguruma behind a small RAII handle: the regular-expression engine the tokenizer.json
// pre-tokenizers are written for (Ruby syntax: (?i:...), \p{L}, look-ahead).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace qv::embed {

class OnigRegex {
 public:
  // Compiles a UTF-8 pattern; a syntax error is Invalid with Oniguruma's text.
  static Result<OnigRegex> compile(std::string_view pattern);

  OnigRegex(OnigRegex&&) noexcept;
  OnigRegex& operator=(OnigRegex&&) noexcept;
  ~OnigRegex();

  // Byte ranges [begin, end) of the non-overlapping matches in valid UTF-8 text, left to
  // right; empty matches are skipped. Safe to call from several threads.
  std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view text) const;

 private:
  struct Impl;
  explicit OnigRegex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::embed
