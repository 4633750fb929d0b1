/*
 * Drives the audio steps of dictation with small, computed inputs. Device bytes become mono
 * floats, a Resampler brings them to 16 kHz, and further functions measure loudness, cut quiet
 * ends, pick a place to split long speech and size the model's context. The Resampler alone keeps
 * state between calls, so its tests feed one object several blocks and look at the seams. Lengths
 * and offsets after resampling are sample counts at 16 kHz, so 16,000 is one second.
 */
#include "dictation/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace qv::dictation {
namespace {

// Lays the values out as a device would deliver them, in the machine's own byte order, which is
// the form mix_to_mono reads.
template <class T>
std::vector<std::byte> raw(std::initializer_list<T> values) {
  std::vector<std::byte> out(values.size() * sizeof(T));
  std::memcpy(out.data(), std::data(values), out.size());
  return out;
}

std::vector<float> sine(std::size_t n, float amplitude, double rate = 16'000, double hz = 440) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return out;
}

TEST(DictationAudio, MixesEveryFormatToMono) {
  struct Case {
    const char* name;
    SampleFormat format;
    unsigned channels;
    std::vector<std::byte> data;
    std::vector<float> mono;
  };
  // Integers are scaled by half their range and unsigned ones are centred first: u8 192 gives (192
  // - 128) / 128 = 0.5. A frame is then averaged: 16,384 and -16,384 give 0. Every expected value
  // is an exact binary fraction, so the comparison below needs no tolerance.
  const Case cases[] = {
      {"i8", SampleFormat::i8, 1, raw<std::int8_t>({-128, 64}), {-1.0F, 0.5F}},
      {"u8", SampleFormat::u8, 1, raw<std::uint8_t>({0, 192}), {-1.0F, 0.5F}},
      {"i16 stereo", SampleFormat::i16, 2, raw<std::int16_t>({16'384, -16'384, -32'768, -32'768}), {0.0F, -1.0F}},
      {"u16", SampleFormat::u16, 1, raw<std::uint16_t>({0, 49'152}), {-1.0F, 0.5F}},
      {"i32", SampleFormat::i32, 1, raw<std::int32_t>({INT32_MIN, 1 << 30}), {-1.0F, 0.5F}},
      {"f32 is not clamped", SampleFormat::f32, 2, raw<float>({0.5F, 1.5F}), {1.0F}},
      {"f64", SampleFormat::f64, 1, raw<double>({0.25}), {0.25F}},
      // A last frame cut short is divided by the full channel count.
      {"short last frame", SampleFormat::i16, 2, raw<std::int16_t>({16'384, 16'384, 16'384}), {0.5F, 0.25F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> out;
    mix_to_mono(c.data, c.format, c.channels, out);
    EXPECT_EQ(out, c.mono);
  }
}

// A format can have a name without being supported: the engine needs the name of i24 to say what
// it refused.
TEST(DictationAudio, FormatNames) {
  EXPECT_EQ(format_name(SampleFormat::i24), "i24");
  EXPECT_EQ(format_name(SampleFormat::u64), "u64");
  EXPECT_FALSE(supported(SampleFormat::i24));
  EXPECT_TRUE(supported(SampleFormat::f64));
}

TEST(DictationAudio, ResamplesByBlendingMeans) {
  // 24 kHz: step 1.5, means of two samples blended halfway every other output.
  Resampler whole(24'000);
  std::vector<float> out;
  // Output k sits at position 1.5k. Position 0 gives (0 + 1) / 2 = 0.5; position 1.5 lies halfway
  // between the means 1.5 and 2.5 and gives 2. Position 6 is held back although 6 and 7 are here,
  // because its right neighbour 8 is not.
  whole.push(std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7}, out);
  EXPECT_EQ(out, (std::vector<float>{0.5F, 2.0F, 3.5F, 5.0F}));
  whole.push(std::vector<float>{8, 9}, out);  // the queue carries over: position 6 comes next
  EXPECT_EQ(out, (std::vector<float>{0.5F, 2.0F, 3.5F, 5.0F, 6.5F, 8.0F}));

  // 48 kHz: every output is the mean of three inputs, whatever the blocks.
  Resampler fast(48'000);
  std::vector<float> ramp(9'600);
  // The ramp restarts every 97 samples, which is no multiple of the step of 3, so an output taken
  // from the wrong place shows up.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 97);
  std::vector<float> blocks;
  for (std::size_t at = 0; at < ramp.size(); at += 1'920) {
    fast.push(std::span<const float>(ramp).subspan(at, 1'920), blocks);
  }
  ASSERT_EQ(blocks.size(), 3'199U);  // the last three samples wait for their right neighbour
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    EXPECT_FLOAT_EQ(blocks[k], (ramp[3 * k] + ramp[3 * k + 1] + ramp[3 * k + 2]) / 3) << k;
  }
}

TEST(DictationAudio, KeepsSixteenThousandSamplesASecond) {
  for (double rate : {8'000.0, 16'000.0, 22'050.0, 44'100.0, 48'000.0, 96'000.0}) {
    SCOPED_TRACE(rate);
    Resampler r(rate);
    std::vector<float> out;
    const auto second = sine(static_cast<std::size_t>(rate), 0.5F, rate);
    // The same Resampler takes all three seconds, so its fractional position has to survive each
    // push. The tolerance of 3 leaves room for the samples still waiting at the end.
    for (int i = 0; i < 3; ++i) r.push(second, out);
    EXPECT_NEAR(static_cast<double>(out.size()), 48'000.0, 3.0);
  }
}

TEST(DictationAudio, Level) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    float level;
  };
  // A constant signal's RMS is its own value: 20 * log10(0.0237137) is -32.5 dBFS, which is 22.5
  // dB above the bottom of the scale at -55 and reads 0.5. Louder input stops at 1.
  const Case cases[] = {
      {"no samples", {}, 0.0F},
      {"silence", std::vector<float>(640, 0.0F), 0.0F},
      {"-55 dBFS", std::vector<float>(640, 0.0017783F), 0.0F},
      {"-32.5 dBFS", std::vector<float>(640, 0.0237137F), 0.5F},
      {"full-scale sine", sine(640, 1.0F), 1.0F},
      {"louder than full scale", std::vector<float>(640, 3.0F), 1.0F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(level(c.samples), c.level, 1e-4);
  }
}

TEST(DictationAudio, TrimsQuietEnds) {
  struct Case {
    const char* name;
    std::size_t length;
    std::size_t loud_from, loud_to;  // a loud stretch (empty: none)
    std::size_t kept_from, kept_to;  // what stays (empty: nothing)
  };
  // The kept part reaches 4,000 samples (0.25 s) beyond the loud stretch on both sides, within the
  // recording: 16,000 - 4,000 = 12,000 and 16,320 + 4,000 = 20,320, but a stretch starting at 0
  // stays at 0.
  const Case cases[] = {
      {"all quiet", 32'000, 0, 0, 0, 0},
      {"one loud block in the middle", 32'000, 16'000, 16'320, 12'000, 20'320},
      {"loud from the start", 32'000, 0, 640, 0, 4'640},
      {"a short loud last block", 16'100, 16'000, 16'100, 12'000, 16'100},
      {"quiet only at the ends", 40'000, 9'600, 30'080, 5'600, 34'080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> samples(c.length, 0.001F);
    for (std::size_t i = c.loud_from; i < c.loud_to; ++i) samples[i] = (i % 2 != 0U) ? 0.3F : -0.3F;
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] += static_cast<float>(i) * 1e-9F;  // each sample its own
    const auto kept = trim_silence(samples);
    ASSERT_EQ(kept.size(), c.kept_to - c.kept_from);
    // The size alone would not show which stretch was kept, so the end samples are compared too.
    // An empty result has no front or back to read.
    if (!kept.empty()) {
      EXPECT_EQ(kept.front(), samples[c.kept_from]);
      EXPECT_EQ(kept.back(), samples[c.kept_to - 1]);
    }
  }
}

TEST(DictationAudio, SettlesAtTheQuietestWindowOfTheLastFourSeconds) {
  auto speech = sine(330'000, 0.3F);
  const std::size_t stretch = speech.size() - 64'000;
  // A pause in the middle of the window at offset 24,000 of the last 4 s, and a quieter one
  // before that stretch, which does not count.
  for (std::size_t i = 0; i < 1'600; ++i) speech[stretch + 24'000 + i] = 0.001F;
  for (std::size_t i = 0; i < 1'600; ++i) speech[stretch - 10'000 + i] = 0.0F;
  // The stretch starts at 330,000 - 64,000 = 266,000 and the pause at 290,000. The cut falls in
  // the middle of its 1,600 samples, at 290,800, so neither side loses speech.
  EXPECT_EQ(settle_cut(speech), stretch + 24'000 + 800);

  // All windows alike: the earliest.
  const std::vector<float> silence(320'000, 0.0F);
  EXPECT_EQ(settle_cut(silence), 320'000 - 64'000 + 800);
}

TEST(DictationAudio, AudioContextGrowsWithTheSound) {
  // The cases fit samples / 320 rounded down, plus 64, held between 256 and 1,500: 160,000 gives
  // 500 + 64 = 564, and 459,519 gives 1,435 + 64 = 1,499. At 460,000 the sum is 1,501 and the
  // upper limit applies.
  const std::pair<std::size_t, int> cases[] = {
      {0, 256}, {17'600, 256}, {61'440, 256}, {160'000, 564}, {459'519, 1'499}, {460'000, 1'500}, {480'000, 1'500},
  };
  for (auto [samples, context] : cases) EXPECT_EQ(audio_context(samples), context) << samples;
}

}  // namespace
}  // namespace qv::dictation
