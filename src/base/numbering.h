// A set of byte strings, each numbered in order of first sight, for look-ups in hot loops.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::core {

// The slots of an open-addressing table for `expected` entries: a power of two, at most half full.
inline std::size_t table_size(std::size_t expected) {
  std::size_t capacity = 64;
  while (capacity < 2 * expected) capacity *= 2;
  return capacity;
}

// Distinct byte strings numbered 0, 1, 2, ... in order of first sight. Open addressing over one
// buffer holding their bytes: the words of a note or the terms of a sync are few and looked up
// many times, and a node-based set would allocate for every one and chase a pointer per look-up.
class Numbering {
 public:
  explicit Numbering(std::size_t expected) : slots_(table_size(expected), kFree) {}

  // The number of `key`, and whether it is new.
  std::pair<std::uint32_t, bool> add(std::string_view key) {
    const std::uint64_t h = hash(key);
    if (const std::uint32_t found = find(key, h); found != kFree) return {found, false};
    const auto n = static_cast<std::uint32_t>(spans_.size());
    spans_.push_back({static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(key.size())});
    bytes_.append(key);
    if (2 * spans_.size() > slots_.size()) {
      grow();
    } else {
      place(h, n);
    }
    return {n, true};
  }

  // Whether `key` has a number.
  bool contains(std::string_view key) const { return find(key, hash(key)) != kFree; }

  std::string_view key(std::uint32_t n) const {
    return {bytes_.data() + spans_[n].offset, spans_[n].length};
  }
  std::size_t size() const { return spans_.size(); }

 private:
  static constexpr std::uint32_t kFree = 0xFFFFFFFFu;
  struct Span {
    std::uint32_t offset;
    std::uint32_t length;
  };

  // Eight bytes at a time, multiplied and folded, the last up to eight read with fixed-size
  // loads; the words of one note are all it has to tell apart.
  static std::uint64_t hash(std::string_view key) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    const char* p = key.data();
    std::size_t n = key.size();
    std::uint64_t h = n * kMul;
    for (; n > 8; p += 8, n -= 8) {
      h = (h ^ load<std::uint64_t>(p)) * kMul;
      h ^= h >> 32;
    }
    h = (h ^ tail(p, n)) * kMul;
    h ^= h >> 29;
    h *= kMul;
    return h ^ (h >> 32);
  }

  // Equal runs of `n` bytes, compared without a call: most words are a few bytes long.
  static bool same_bytes(const char* a, const char* b, std::size_t n) {
    for (; n > 8; a += 8, b += 8, n -= 8) {
      if (load<std::uint64_t>(a) != load<std::uint64_t>(b)) return false;
    }
    return tail(a, n) == tail(b, n);
  }

  template <typename Word>
  static std::uint64_t load(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }

  // The last 0 to 8 bytes at `p` in one number (the bytes of a run of 5 to 7 read twice).
  static std::uint64_t tail(const char* p, std::size_t n) {
    if (n >= 4) return load<std::uint32_t>(p) << 32 | load<std::uint32_t>(p + n - 4);
    if (n > 0) return load<std::uint8_t>(p) << 16 | load<std::uint8_t>(p + n / 2) << 8 | load<std::uint8_t>(p + n - 1);
    return 0;
  }

  // The number of `key`, whose hash is `h`, or kFree.
  std::uint32_t find(std::string_view key, std::uint64_t h) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const std::uint32_t n = slots_[i];
      if (n == kFree || (spans_[n].length == key.size() &&
                         same_bytes(bytes_.data() + spans_[n].offset, key.data(), key.size()))) {
        return n;
      }
    }
  }

  void place(std::uint64_t h, std::uint32_t n) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = h & mask;
    while (slots_[i] != kFree) i = (i + 1) & mask;
    slots_[i] = n;
  }

  void grow() {
    slots_.assign(2 * slots_.size(), kFree);
    for (std::uint32_t n = 0; n < spans_.size(); ++n) place(hash(key(n)), n);
  }

  std::string bytes_;
  std::vector<Span> spans_;          // by number
  std::vector<std::uint32_t> slots_;  // numbers, or kFree
};

// Appends texts to a list, each once, in the order first seen (texts the list held before count
// as seen): repeats are found by hash, so a note with a hundred thousand links or tags costs no
// more per item than one with three.
class UniqueList {
 public:
  explicit UniqueList(std::vector<std::string>& list) : list_(list), seen_(list.size()) {
    for (const std::string& item : list_) seen_.add(item);
  }
  void add(std::string_view item) {
    if (seen_.add(item).second) list_.emplace_back(item);
  }

 private:
  std::vector<std::string>& list_;
  Numbering seen_;
};

}  // namespace qv::core
