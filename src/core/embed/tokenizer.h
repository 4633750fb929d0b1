// Our reader and encoder of the tokenizer.json format: added tokens, normalizer,
// pre-tokenizer, BPE model, post-processor (special tokens), truncation and the decoder.
// The steps implemented are those the embedding models' files use; an unknown step makes
// loading fail rather than encode differently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qv::embed {

class Tokenizer {
 public:
  // Reads a tokenizer.json file; a missing file is Io, a malformed one Invalid.
  static Result<Tokenizer> from_file(const std::filesystem::path& file);
  static Result<Tokenizer> from_json(std::string_view json);

  Tokenizer(Tokenizer&&) noexcept;
  Tokenizer& operator=(Tokenizer&&) noexcept;
  ~Tokenizer();

  // Token ids of one text with the post-processor's special tokens, cut to at most
  // `max_tokens` ids in all (0: no limit) by dropping tokens from the end of the text.
  // Invalid UTF-8 is read with U+FFFD in place of the bad bytes. Thread-safe.
  Result<std::vector<std::int32_t>> encode(std::string_view text, std::size_t max_tokens = 0) const;

  // The text of token ids, special tokens left out.
  std::string decode(std::span<const std::int32_t> ids) const;

  // The id used to pad a batch: the padding entry's id, else the "<pad>" token, else 0.
  std::int32_t pad_id() const;

 private:
  struct Impl;
  explicit Tokenizer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::embed
