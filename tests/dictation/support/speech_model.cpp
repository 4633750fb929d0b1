/*
 * Writes a whole model file front to back: header, mel filters, vocabulary, then the tensors of a
 * one-layer encoder and a one-layer decoder. Everything goes through one Writer, which holds both
 * the output stream and the random engine. The random values therefore depend on the order of the
 * calls as well as on the seed, and moving a tensor changes the values of the ones after it.
 */
#include "dictation/support/speech_model.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace qv::testing {

namespace {

// The layout whisper.cpp reads: a magic number, the dimensions, the mel filters, the vocabulary,
// then named tensors (dimension count, name length, type, dimensions, name, data).
constexpr std::uint32_t kMagic = 0x67676d6c;
constexpr std::int32_t kVocab = 51'864;      // an English-only vocabulary: special tokens from 50,256
// The number of words written to the file; the other 51,864 - 50,256 = 1,608 ids have no word
// there.
constexpr std::int32_t kTextTokens = 50'256;
constexpr std::int32_t kAudioCtx = 1'500;    // 30 s of sound, as whisper.cpp expects
constexpr std::int32_t kState = 64;
// Must divide kState: each head works on 64 / 2 = 32 values.
constexpr std::int32_t kHeads = 2;
constexpr std::int32_t kLayers = 1;
constexpr std::int32_t kTextCtx = 448;
constexpr std::int32_t kMels = 80;
constexpr std::int32_t kFft = 201;
// ggml's type numbers, written in front of each tensor; kF16 also ends the header as the type of
// the whole model.
enum Type : std::int32_t { kF32 = 0, kF16 = 1 };

// IEEE half precision, truncated; values too small for it become 0.
std::uint16_t half(float v) {
  std::uint32_t x = 0;
  std::memcpy(&x, &v, sizeof x);
  const auto sign = static_cast<std::uint16_t>((x >> 16) & 0x8000);
  // Moves the exponent from a bias of 127 to one of 15. For 0.2 the stored 124 becomes 12, and
  // with the top ten mantissa bits, 0x266, the result is 0x3266.
  const int exponent = static_cast<int>((x >> 23) & 0xff) - 127 + 15;
  // Magnitudes below 2^-14 end here, and the sign is kept.
  if (exponent <= 0) return sign;
  // From 2^16 on a value doesn't fit and becomes infinity.
  if (exponent >= 31) return sign | 0x7c00;
  return static_cast<std::uint16_t>(sign | (exponent << 10) | ((x & 0x7fffff) >> 13));
}

// Writes numbers as they lie in memory, so the file has the byte order of the machine. The stream
// is closed when the object is destroyed.
class Writer {
 public:
  Writer(const std::filesystem::path& path, unsigned seed) : out_(path, std::ios::binary), random_(seed) {}

  void i32(std::int32_t v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
  void u32(std::uint32_t v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
  void real(float v) { out_.write(reinterpret_cast<const char*>(&v), sizeof v); }
  void bytes(const std::string& s) { out_.write(s.data(), static_cast<std::streamsize>(s.size())); }
  float noise(float scale) { return std::uniform_real_distribution<float>(-scale, scale)(random_); }

  // A tensor of shape `ne` (ggml's order, fastest first): `fill` 1 or 0 for norms and biases,
  // else random values of the given scale.
  void tensor(const std::string& name, std::vector<std::int32_t> ne, Type type, float scale, float fill = 0) {
    // The length of the name goes first, but its bytes follow the dimensions.
    i32(static_cast<std::int32_t>(ne.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(type);
    // For {3, 80, 64} this reaches 15,360 values, or 30,720 bytes as kF16.
    std::size_t count = 1;
    for (auto n : ne) {
      i32(n);
      count *= static_cast<std::size_t>(n);
    }
    bytes(name);
    for (std::size_t i = 0; i < count; ++i) {
      // With scale 0 nothing is drawn, so constant tensors don't shift the random sequence.
      const float v = scale > 0 ? noise(scale) : fill;
      if (type == kF32) {
        real(v);
      } else {
        const std::uint16_t h = half(v);
        out_.write(reinterpret_cast<const char*>(&h), sizeof h);
      }
    }
  }

  // Weight 1 and bias 0 leave the normalized values as they are.
  void norm(const std::string& prefix, std::int32_t n) {
    tensor(prefix + ".weight", {n}, kF32, 0, 1);
    tensor(prefix + ".bias", {n}, kF32, 0, 0);
  }

  void attention(const std::string& prefix) {
    const float w = 0.2F;
    tensor(prefix + ".query.weight", {kState, kState}, kF16, w);
    tensor(prefix + ".query.bias", {kState}, kF32, 0);
    // The key has no bias, as in Whisper's own layers; whisper.cpp knows no tensor of that name.
    tensor(prefix + ".key.weight", {kState, kState}, kF16, w);
    tensor(prefix + ".value.weight", {kState, kState}, kF16, w);
    tensor(prefix + ".value.bias", {kState}, kF32, 0);
    tensor(prefix + ".out.weight", {kState, kState}, kF16, w);
    tensor(prefix + ".out.bias", {kState}, kF32, 0);
  }

  void block(const std::string& prefix, bool cross) {
    norm(prefix + ".mlp_ln", kState);
    // The first matrix widens 64 values to 256 and the second brings them back.
    tensor(prefix + ".mlp.0.weight", {kState, 4 * kState}, kF16, 0.2F);
    tensor(prefix + ".mlp.0.bias", {4 * kState}, kF32, 0);
    tensor(prefix + ".mlp.2.weight", {4 * kState, kState}, kF16, 0.1F);
    tensor(prefix + ".mlp.2.bias", {kState}, kF32, 0);
    norm(prefix + ".attn_ln", kState);
    attention(prefix + ".attn");
    // Only decoder blocks attend to the encoder's output, so only they get these tensors.
    if (cross) {
      norm(prefix + ".cross_attn_ln", kState);
      attention(prefix + ".cross_attn");
    }
  }

 private:
  std::ofstream out_;
  std::mt19937 random_;
};

}  // namespace

void write_speech_model(const std::filesystem::path& path, unsigned seed) {
  Writer w(path, seed);
  w.u32(kMagic);
  // State, heads and layers appear twice, first for the encoder, then for the decoder. whisper.cpp
  // reads these fields by position, so their order is fixed.
  for (std::int32_t v : {kVocab, kAudioCtx, kState, kHeads, kLayers, kTextCtx, kState, kHeads, kLayers, kMels,
                         static_cast<std::int32_t>(kF16)}) {
    w.i32(v);
  }
  w.i32(kMels);
  w.i32(kFft);
  // The noise lies between -0.02 and 0.02, so adding 0.02 keeps the filter weights from going
  // negative.
  for (int i = 0; i < kMels * kFft; ++i) w.real(w.noise(0.02F) + 0.02F);
  // Ordinary words, so that whatever the model says reads as text (whisper.cpp names the special
  // tokens after them itself).
  w.i32(kTextTokens);
  for (std::int32_t i = 0; i < kTextTokens; ++i) {
    // Id 7 becomes " w7"; the leading space keeps words apart when tokens are strung together.
    const std::string word = i == 220 ? " " : " w" + std::to_string(i);  // 220: the blank whisper.cpp suppresses
    w.u32(static_cast<std::uint32_t>(word.size()));
    w.bytes(word);
  }
  w.tensor("encoder.positional_embedding", {kState, kAudioCtx}, kF32, 0.1F);
  w.tensor("encoder.conv1.weight", {3, kMels, kState}, kF16, 0.2F);
  // Two-dimensional, with 1 in front, so that one bias per channel spreads over all time steps.
  w.tensor("encoder.conv1.bias", {1, kState}, kF32, 0);
  w.tensor("encoder.conv2.weight", {3, kState, kState}, kF16, 0.1F);
  w.tensor("encoder.conv2.bias", {1, kState}, kF32, 0);
  w.norm("encoder.ln_post", kState);
  for (int i = 0; i < kLayers; ++i) w.block("encoder.blocks." + std::to_string(i), false);
  w.tensor("decoder.positional_embedding", {kState, kTextCtx}, kF32, 0.1F);
  // Has a row for each of the kVocab ids, special tokens included. At 64 x 51,864 x 2 bytes, about
  // 6.6 MB, it is most of the file.
  w.tensor("decoder.token_embedding.weight", {kState, kVocab}, kF16, 0.2F);
  w.norm("decoder.ln", kState);
  for (int i = 0; i < kLayers; ++i) w.block("decoder.blocks." + std::to_string(i), true);
}

}  // namespace qv::testing
