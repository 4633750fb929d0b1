/*
 * Loads a BPE vocabulary and its ranked merges from parsed JSON, then turns one word at a time
 * into token ids. Loading fills the vocabulary first, because the unknown token and the merges are
 * resolved to ids through it. Tokenizing splits the word into characters, maps each to one or more
 * ids, and hands that list to the merge step, which works on ids alone. Tokenizing changes no
 * member, whereas adding a token does.
 */
#include "core/embed/bpe.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <queue>

namespace qv::embed {

namespace {

// A missing key, a null and a value of another type all read as empty, so optional settings need
// no check of their own.
std::string text_or_empty(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// The length comes from the lead byte alone: 0xE2 >> 4 is 0xE, so 3 bytes. Continuation bytes are
// not checked, and the caller caps the length at the end of the word.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;  // a stray continuation byte stands alone
}

}  // namespace

Result<Bpe> Bpe::from_json(const nlohmann::json& model) {
  if (!model.is_object() || text_or_empty(model, "type") != "BPE") {
    return fail(CoreError::invalid("tokenizer model is not BPE"));
  }
  Bpe bpe;
  const auto& vocab = model.at("vocab");
  if (!vocab.is_object()) return fail(CoreError::invalid("tokenizer vocab is not an object"));
  bpe.vocab_.reserve(vocab.size());
  for (const auto& [token, id] : vocab.items()) {
    if (!id.is_number_integer()) return fail(CoreError::invalid("tokenizer vocab id of \"" + token + "\""));
    bpe.add_token(token, id.get<std::int32_t>());
  }
  bpe.byte_fallback_ = flag(model, "byte_fallback");
  bpe.fuse_unk_ = flag(model, "fuse_unk");
  bpe.ignore_merges_ = flag(model, "ignore_merges");
  bpe.prefix_ = text_or_empty(model, "continuing_subword_prefix");
  bpe.suffix_ = text_or_empty(model, "end_of_word_suffix");
  // An unknown token that the vocabulary lacks leaves unk_ empty, as if none were configured.
  if (auto unk = text_or_empty(model, "unk_token"); !unk.empty()) bpe.unk_ = bpe.id(unk);

  const auto& merges = model.at("merges");
  bpe.merges_.reserve(merges.size());
  std::uint32_t rank = 0;
  for (const auto& m : merges) {
    std::string a, b;
    if (m.is_array() && m.size() == 2 && m[0].is_string() && m[1].is_string()) {
      a = m[0].get<std::string>();
      b = m[1].get<std::string>();
    } else if (m.is_string()) {  // the older "a b" form
      const auto& s = m.get_ref<const std::string&>();
      auto space = s.find(' ');
      if (space == std::string::npos) return fail(CoreError::invalid("tokenizer merge \"" + s + "\""));
      a = s.substr(0, space);
      b = s.substr(space + 1);
    } else {
      return fail(CoreError::invalid("tokenizer merge " + m.dump()));
    }
    auto ia = bpe.id(a), ib = bpe.id(b);
    // The right side loses its continuation prefix inside a joined token: with prefix "##", "un"
    // and "##able" give "unable". An empty prefix removes nothing.
    std::string joined = a + (b.starts_with(bpe.prefix_) ? b.substr(bpe.prefix_.size()) : b);
    auto ij = bpe.id(joined);
    if (!ia || !ib || !ij) return fail(CoreError::invalid("tokenizer merge \"" + a + " " + b + "\" is not in the vocab"));
    // Rank is the position in the list, so earlier merges win. A repeated pair keeps its first
    // rank, though the counter still moves on.
    bpe.merges_.emplace(pair_key(*ia, *ib), Merge{rank++, *ij});
  }
  return bpe;
}

void Bpe::add_token(std::string token, std::int32_t id) {
  // A negative id can't index tokens_, so such a token is left out of both tables.
  if (id < 0) return;
  if (static_cast<std::size_t>(id) >= tokens_.size()) tokens_.resize(static_cast<std::size_t>(id) + 1);
  // When two texts share an id, both look up to it, but the id reads back as the first one.
  if (tokens_[static_cast<std::size_t>(id)].empty()) tokens_[static_cast<std::size_t>(id)] = token;
  vocab_.emplace(std::move(token), id);
}

std::optional<std::int32_t> Bpe::id(std::string_view token) const {
  auto it = vocab_.find(token);
  if (it == vocab_.end()) return std::nullopt;
  return it->second;
}

// The view points into tokens_, so a later add_token may invalidate it.
std::string_view Bpe::token(std::int32_t id) const {
  if (id < 0 || static_cast<std::size_t>(id) >= tokens_.size()) return {};
  return tokens_[static_cast<std::size_t>(id)];
}

Status Bpe::tokenize(std::string_view word, std::vector<std::int32_t>& out) const {
  if (word.empty()) return {};
  if (ignore_merges_) {
    // A word that is no token as a whole falls through to the character path and is merged as
    // usual.
    if (auto whole = id(std::string(word) + suffix_)) {
      out.push_back(*whole);
      return {};
    }
  }
  std::vector<std::int32_t> ids;
  ids.reserve(word.size());
  bool last_unk = false;
  std::string piece;
  for (std::size_t i = 0; i < word.size();) {
    std::size_t n = std::min(utf8_length(static_cast<unsigned char>(word[i])), word.size() - i);
    piece.assign(i > 0 ? prefix_ : std::string());
    piece.append(word.substr(i, n));
    // With prefix "##" and suffix "</w>", "ab" is looked up as "a" and "##b</w>"; a one-character
    // word gets the suffix only.
    if (i + n == word.size()) piece += suffix_;
    if (auto found = id(piece)) {
      ids.push_back(*found);
      last_unk = false;
    } else if (byte_fallback_ && [&] {
                 // Bytes are gathered apart so that one missing byte token leaves ids untouched:
                 // "é" gives <0xC3> and <0xA9>, or neither.
                 std::vector<std::int32_t> bytes;
                 for (std::size_t k = i; k < i + n; ++k) {
                   auto b = id(fmt::format("<0x{:02X}>", static_cast<unsigned char>(word[k])));
                   if (!b) return false;
                   bytes.push_back(*b);
                 }
                 ids.insert(ids.end(), bytes.begin(), bytes.end());
                 return true;
               }()) {
      last_unk = false;
    } else if (unk_) {
      // Runs of unknown characters become one unknown token when the model fuses them.
      if (!(fuse_unk_ && last_unk)) ids.push_back(*unk_);
      last_unk = true;
    } else {
      return fail(CoreError::embedding("tokenizer has no token for \"" + std::string(word.substr(i, n)) + "\""));
    }
    i += n;
  }
  merge_symbols(ids);
  // Reached only when every character was mapped, so a failure leaves out as it was.
  out.insert(out.end(), ids.begin(), ids.end());
  return {};
}

// Applies the merges lowest rank first (leftmost first among equal ranks) over a linked list
// of symbols, so a long word costs O(n log n) rather than a rescan per merge.
void Bpe::merge_symbols(std::vector<std::int32_t>& ids) const {
  if (ids.size() < 2) return;
  const int n = static_cast<int>(ids.size());
  std::vector<int> prev(n), next(n);
  std::vector<bool> alive(n, true);
  for (int i = 0; i < n; ++i) {
    prev[i] = i - 1;
    next[i] = i + 1 < n ? i + 1 : -1;
  }
  struct Candidate {
    std::uint32_t rank;
    int pos;
    std::int32_t left, right, merged;
    // Together with std::greater this puts the lowest rank, then the leftmost position, on top of
    // the queue.
    bool operator>(const Candidate& o) const { return rank != o.rank ? rank > o.rank : pos > o.pos; }
  };
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
  auto offer = [&](int pos) {
    if (pos < 0 || next[pos] < 0) return;
    auto it = merges_.find(pair_key(ids[pos], ids[next[pos]]));
    if (it != merges_.end()) queue.push({it->second.rank, pos, ids[pos], ids[next[pos]], it->second.merged});
  };
  for (int i = 0; i + 1 < n; ++i) offer(i);
  while (!queue.empty()) {
    Candidate c = queue.top();
    queue.pop();
    // Stale candidates (a side was merged away meanwhile) are skipped.
    if (!alive[c.pos] || next[c.pos] < 0 || ids[c.pos] != c.left || ids[next[c.pos]] != c.right) continue;
    int right = next[c.pos];
    // The merged symbol stays in the left slot and the right one is unlinked. If "b c" has rank 0,
    // "a bc" 1 and "a b" 2, then "abc" first becomes a, bc; the new pair is offered and gives abc,
    // and the queued "a b" is then stale.
    ids[c.pos] = c.merged;
    alive[right] = false;
    next[c.pos] = next[right];
    if (next[right] >= 0) prev[next[right]] = c.pos;
    offer(prev[c.pos]);
    offer(c.pos);
  }
  std::vector<std::int32_t> merged;
  // Slot 0 is never a right side, so it survives every merge and the walk can start there.
  for (int i = 0; i >= 0; i = next[i]) merged.push_back(ids[i]);
  ids = std::move(merged);
}

}  // namespace qv::embed
