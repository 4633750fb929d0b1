// The byte-pair-encoding model of a tokenizer.json: vocabulary, ranked merges, byte fallback
// and the unknown token. Turns one pre-token into token ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

namespace qv::embed {

class Bpe {
 public:
  // Reads the "model" object; anything but type "BPE", or a merge naming a token the
  // vocabulary lacks, is Invalid.
  static Result<Bpe> from_json(const nlohmann::json& model);

  // Appends the ids of one pre-token (UTF-8). Fails only when a character has no token, no
  // byte fallback and no unknown token is configured.
  Status tokenize(std::string_view word, std::vector<std::int32_t>& out) const;

  std::optional<std::int32_t> id(std::string_view token) const;
  // The token text of an id, or empty for an id outside the vocabulary.
  std::string_view token(std::int32_t id) const;
  // Adds a token that the vocabulary lacks (added tokens of the file); known ones are kept.
  void add_token(std::string token, std::int32_t id);

 private:
  struct Merge {
    std::uint32_t rank;
    std::int32_t merged;
  };
  static std::uint64_t pair_key(std::int32_t a, std::int32_t b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
  }
  void merge_symbols(std::vector<std::int32_t>& ids) const;

  // Looked up by string_view without building a string per character.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::int32_t, TextHash, std::equal_to<>> vocab_;
  std::vector<std::string> tokens_;  // by id
  std::unordered_map<std::uint64_t, Merge> merges_;
  std::optional<std::int32_t> unk_;
  bool fuse_unk_ = false;
  bool byte_fallback_ = false;
  bool ignore_merges_ = false;
  std::string prefix_;  // continuing_subword_prefix
  std::string suffix_;  // end_of_word_suffix
};

}  // namespace qv::embed
