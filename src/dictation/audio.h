// The pure sound steps of dictation: mixing captured frames to mono, resampling to 16 kHz, the
// loudness of a meter tick, trimming quiet ends, the quietest point to settle at, and the audio
// context a pass needs. Samples are 32-bit floats, nominally -1..1.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace qv::dictation {

inline constexpr unsigned kSampleRate = 16'000;

// The sample formats a microphone may deliver. Only the first seven are captured; the others are
// named in "unsupported microphone format ..." errors.
enum class SampleFormat { i8, u8, i16, u16, i32, f32, f64, i24, i64, u32, u64 };

bool supported(SampleFormat format);
std::string_view format_name(SampleFormat format);  // "i8", "u8", ..., "u64"

// Appends one mono sample per frame of `channels` interleaved samples of a supported `format`
// in `data`: the mean of the frame's samples converted to float. A last frame that is cut short
// is divided by the full channel count all the same.
void mix_to_mono(std::span<const std::byte> data, SampleFormat format, unsigned channels, std::vector<float>& out);

// Turns mono sound at a microphone's rate into 16 kHz, a block at a time: each output sample is
// the mean of `width` input samples, blended linearly between neighbouring means.
class Resampler {
 public:
  explicit Resampler(double rate);
  void push(std::span<const float> samples, std::vector<float>& out);

 private:
  std::vector<float> queue_;
  double step_;
  double position_ = 0;
  std::size_t width_;
};

// The loudness of one meter tick, 0..1: -55 dBFS and below give 0, -10 dBFS and above give 1;
// no samples give 0.
float level(std::span<const float> samples);

// The root mean square of `samples` (0 for none).
float rms(std::span<const float> samples);

// Whether any block of `block` samples (the last may be shorter) has an rms of at least 0.006.
bool any_loud(std::span<const float> samples, std::size_t block);

// The samples without their quiet ends: from 0.25 s before the first loud 20 ms block to 0.25 s
// after the last one; empty when no block is loud.
std::vector<float> trim_silence(std::span<const float> samples);

// Where 20 s or more of unsettled sound is cut: the middle of the quietest 0.1 s window (the
// earliest on ties) among those starting every 50 ms in the last 4 s.
std::size_t settle_cut(std::span<const float> samples);

// The audio context of a pass over `samples` samples: proportional to the length, 256 to 1,500.
int audio_context(std::size_t samples);

}  // namespace qv::dictation
