// The pure sound steps of dictation.
#include "dictation/audio.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qv::dictation {

namespace {

// Turns raw microphone bytes into 16 kHz mono floats and measures them. Captured frames pass
// through mix_to_mono and then a Resampler, which is the one piece that keeps state between calls;
// the rest are pure functions of the samples given. The trimming, loudness and settling steps
// count in samples at 16 kHz, so they expect resampled sound. They share rms as their measure, and
// any_loud and trim_silence also share one loudness threshold.
constexpr float kLoudRms = 0.006F;
constexpr std::size_t kTrimBlock = 320;      // 20 ms
constexpr std::size_t kTrimMargin = 4'000;   // 0.25 s
constexpr std::size_t kSettleStretch = 64'000;  // 4 s
constexpr std::size_t kSettleWindow = 1'600;    // 0.1 s
// Half a window, so neighbouring windows overlap and a short pause that straddles two of them is
// still measured nearly whole.
constexpr std::size_t kSettleHop = 800;

// Declared without a general body, so a sample type with no specialization below cannot be used by
// mistake.
template <class T>
float to_float(T x);
template <>
float to_float(std::int8_t x) { return static_cast<float>(x) / 128.0F; }
// Unsigned samples rest at the middle of their range: 0 gives -1, 128 gives 0 and 255 gives about
// 0.992.
template <>
float to_float(std::uint8_t x) { return (static_cast<float>(x) - 128.0F) / 128.0F; }
template <>
float to_float(std::int16_t x) { return static_cast<float>(x) / 32'768.0F; }
template <>
float to_float(std::uint16_t x) { return (static_cast<float>(x) - 32'768.0F) / 32'768.0F; }
template <>
float to_float(std::int32_t x) { return static_cast<float>(x) / 2'147'483'648.0F; }
template <>
float to_float(float x) { return x; }
template <>
float to_float(double x) { return static_cast<float>(x); }

// `channels` must not be 0, or the loop would never advance; mix_to_mono checks that.
template <class T>
void mix(std::span<const std::byte> data, unsigned channels, std::vector<float>& out) {
  // Rounds down, so trailing bytes that do not make a whole sample are ignored.
  const std::size_t count = data.size() / sizeof(T);
  for (std::size_t frame = 0; frame < count; frame += channels) {
    float sum = 0;
    for (std::size_t i = frame; i < std::min<std::size_t>(frame + channels, count); ++i) {
      T x;
      std::memcpy(&x, data.data() + i * sizeof(T), sizeof(T));  // the buffer need not be aligned
      sum += to_float(x);
    }
    out.push_back(sum / static_cast<float>(channels));
  }
}

float sum_of(std::span<const float> samples) {
  float sum = 0;
  for (float x : samples) sum += x;
  return sum;
}

}  // namespace

bool supported(SampleFormat format) {
  return format != SampleFormat::i24 && format != SampleFormat::i64 && format != SampleFormat::u32 &&
         format != SampleFormat::u64;
}

std::string_view format_name(SampleFormat format) {
  // Indexed by the enum's value, so the order must match SampleFormat's declaration exactly.
  constexpr std::string_view kNames[] = {"i8", "u8", "i16", "u16", "i32", "f32", "f64", "i24", "i64", "u32", "u64"};
  return kNames[static_cast<int>(format)];
}

void mix_to_mono(std::span<const std::byte> data, SampleFormat format, unsigned channels, std::vector<float>& out) {
  if (channels == 0) return;
  switch (format) {
    case SampleFormat::i8: return mix<std::int8_t>(data, channels, out);
    case SampleFormat::u8: return mix<std::uint8_t>(data, channels, out);
    case SampleFormat::i16: return mix<std::int16_t>(data, channels, out);
    case SampleFormat::u16: return mix<std::uint16_t>(data, channels, out);
    case SampleFormat::i32: return mix<std::int32_t>(data, channels, out);
    case SampleFormat::f32: return mix<float>(data, channels, out);
    case SampleFormat::f64: return mix<double>(data, channels, out);
    default: return;  // refused before capture starts
  }
}

// width_ is computed from step_, which works because step_ is declared first in the class. At
// 48,000 Hz both are 3; at 44,100 Hz the step is 2.75625 and the width 3. The minimum of 1 keeps
// very low rates from averaging nothing.
Resampler::Resampler(double rate)
    : step_(rate / static_cast<double>(kSampleRate)),
      width_(std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(step_)))) {}

void Resampler::push(std::span<const float> samples, std::vector<float>& out) {
  queue_.insert(queue_.end(), samples.begin(), samples.end());
  const auto width = static_cast<float>(width_);
  auto m = static_cast<std::size_t>(position_);
  // The second mean reaches one sample further than the first, up to index m + width_, so that
  // sample must have arrived. With six samples queued at 48,000 Hz, one output is made at position
  // 0; position 3 waits for the next push.
  while (m + width_ < queue_.size()) {
    const std::span<const float> q(queue_);
    const float s1 = sum_of(q.subspan(m, width_));
    const float s2 = sum_of(q.subspan(m + 1, width_));
    const auto f = static_cast<float>(position_ - static_cast<double>(m));
    out.push_back((s2 / width) * f + (1 - f) * (s1 / width));
    position_ += step_;
    m = static_cast<std::size_t>(position_);
  }
  // Samples before the position are finished with. Taking the same count off the position keeps
  // only its fraction, so block boundaries leave no seam and the queue stays short.
  const std::size_t drop = std::min(m, queue_.size());
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(drop));
  position_ -= static_cast<double>(drop);
}

float rms(std::span<const float> samples) {
  if (samples.empty()) return 0;
  double squares = 0;
  for (float x : samples) squares += static_cast<double>(x) * x;
  return static_cast<float>(std::sqrt(squares / static_cast<double>(samples.size())));
}

float level(std::span<const float> samples) {
  if (samples.empty()) return 0;
  // The floor of 0.00001 (-100 dB) avoids the logarithm of zero. An rms of 0.1 is -20 dB, which
  // gives 35 / 45, about 0.78.
  const double db = 20.0 * std::log10(std::max(static_cast<double>(rms(samples)), 0.00001));
  return static_cast<float>(std::clamp((db + 55.0) / 45.0, 0.0, 1.0));
}

// `block` must be above 0, or the loop would not advance.
bool any_loud(std::span<const float> samples, std::size_t block) {
  for (std::size_t at = 0; at < samples.size(); at += block) {
    if (rms(samples.subspan(at, std::min(block, samples.size() - at))) >= kLoudRms) return true;
  }
  return false;
}

std::vector<float> trim_silence(std::span<const float> samples) {
  std::size_t first = samples.size();
  std::size_t last_end = 0;
  for (std::size_t at = 0; at < samples.size(); at += kTrimBlock) {
    if (rms(samples.subspan(at, std::min(kTrimBlock, samples.size() - at))) < kLoudRms) continue;
    first = std::min(first, at);
    last_end = std::min(at + kTrimBlock, samples.size());
  }
  // Still at its starting value only when no block was loud, which covers empty input too.
  if (first == samples.size()) return {};
  // The comparison keeps the unsigned subtraction from wrapping near the start. If only the block
  // at 8,000 is loud in 32,000 samples, the result runs from 4,000 to 12,320.
  const std::size_t from = first > kTrimMargin ? first - kTrimMargin : 0;
  const std::size_t to = std::min(last_end + kTrimMargin, samples.size());
  return {samples.begin() + static_cast<std::ptrdiff_t>(from), samples.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Needs at least one full window of samples; with fewer, nothing is measured. For 320,000 samples
// the search starts at 256,000, and a quietest window at offset 16,000 gives a cut at 272,800.
std::size_t settle_cut(std::span<const float> samples) {
  const std::size_t start = samples.size() - std::min(kSettleStretch, samples.size());
  const auto stretch = samples.subspan(start);
  std::size_t best = 0;
  float quietest = 0;
  bool found = false;
  for (std::size_t offset = 0; offset + kSettleWindow <= stretch.size(); offset += kSettleHop) {
    const float r = rms(stretch.subspan(offset, kSettleWindow));
    if (!found || r < quietest) {
      found = true;
      quietest = r;
      best = offset;
    }
  }
  return start + best + kSettleWindow / 2;
}

int audio_context(std::size_t samples) {
  // One unit per 320 samples: ten seconds, 160,000 samples, give 500 and a result of 564. The 64
  // is added after the clamp, so the clamp's bounds are 64 below the final ones.
  const auto g = static_cast<long long>(samples) * 1'500 / 480'000;
  return static_cast<int>(std::clamp(g, 192LL, 1'436LL)) + 64;
}

}  // namespace qv::dictation
