/*
 * Checks the text helpers, the retry rules of one recognition pass, and the loading and sharing of
 * a model. The helper and pass tests need no model: a fake runner records what transcribe hands it
 * and answers with fixed text or a failure. The later tests write a tiny random model into a
 * temporary folder, load it through a ModelSlot, make a SpeechState from the slot and run
 * whisper.cpp for real. Every tone is 16 kHz mono, so sample counts divided by 16,000 are seconds.
 */
#include "dictation/passes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <latch>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "dictation/support/speech_model.h"
#include "testing/temp_dir.h"

namespace qv::dictation {
namespace {

// A 300 Hz sine; n is in samples, so 8,000 is half a second. The amplitude decides whether a pass
// counts as quiet.
std::vector<float> tone(std::size_t n, float amplitude = 0.3F) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 300.0 * static_cast<double>(i) / 16'000));
  }
  return out;
}

TEST(DictationPasses, CleansSegmentText) {
  // In the mixed case the depth goes 1 at "[", 2 at "(", 1 at "]" and 0 at ")", so " c" is dropped
  // too. An unclosed bracket drops the rest of the text.
  const std::pair<const char*, const char*> cases[] = {
      {" Hello world.", "Hello world."},
      {"[BLANK_AUDIO]", ""},
      {" (music) Ask not\t what\n  your country ", "Ask not what your country"},
      {"x [a (b] c) y", "x y"},  // one depth for both kinds of bracket
      {"a ) b ] c", "a ) b ] c"},  // a closing bracket with none open stays
      {"keep [this is never closed", "keep"},
      {"café [Musik] über", "café über"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(clean_text(in), out) << in;
}

TEST(DictationPasses, JoinsText) {
  EXPECT_EQ(join_text("", ""), "");
  EXPECT_EQ(join_text("", "b"), "b");
  EXPECT_EQ(join_text("a", ""), "a");
  EXPECT_EQ(join_text("ask not", "what"), "ask not what");
}

TEST(DictationPasses, ThreadsLeaveTwoProcessors) {
  // 10 gives 8 and 4 gives 2, but 2 and 3 still give one thread and 64 stops at 8. 0, which
  // std::thread::hardware_concurrency may return when it can't tell, gives 4.
  const std::pair<unsigned, int> cases[] = {{0, 4}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {10, 8}, {64, 8}};
  for (auto [available, threads] : cases) EXPECT_EQ(pass_threads(available), threads) << available;
}

// What the runner was handed in one call; abortable means that the abort pointer wasn't null.
struct Call {
  std::size_t samples;
  int audio_ctx;
  bool abortable;
};

TEST(DictationPasses, OnePass) {
  struct Case {
    const char* name;
    std::size_t samples;
    float amplitude;
    bool fails;
    bool abortable;
    std::vector<Call> calls;
    std::string text;
  };
  // 564 is 64 above the 500 positions that 10 s take when 1,500 cover 30 s. The retry passes
  // context 0, with which whisper.cpp uses its full context.
  const Case cases[] = {
      {"quiet sound is not sent", 48'000, 0.005F, false, false, {}, ""},
      {"a short word is padded to 1.1 s", 8'000, 0.3F, false, false, {{17'600, 256, false}}, "words"},
      {"a longer stretch gets more context", 160'000, 0.3F, false, true, {{160'000, 564, true}}, "words"},
      {"a failed reduced pass is retried in full", 160'000, 0.3F, true, false,
       {{160'000, 564, false}, {160'000, 0, false}}, ""},
      {"an abortable pass is not retried", 160'000, 0.3F, true, true, {{160'000, 564, true}}, ""},
      {"a full-context pass is not retried", 480'000, 0.3F, true, false, {{480'000, 1'500, false}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Call> calls;
    const Runner run = [&](std::span<const float> s, int context, const std::atomic<bool>* abort) -> Text {
      calls.push_back({s.size(), context, abort != nullptr});
      if (c.fails) return failure("speech recognition failed: no");
      return "words";
    };
    std::atomic<bool> flag{false};
    auto text = transcribe(run, tone(c.samples, c.amplitude), c.abortable ? &flag : nullptr);
    // This has to stop the test on a mismatch, since the loop below indexes both lists by the same
    // i.
    ASSERT_EQ(calls.size(), c.calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].samples, c.calls[i].samples);
      EXPECT_EQ(calls[i].audio_ctx, c.calls[i].audio_ctx);
      EXPECT_EQ(calls[i].abortable, c.calls[i].abortable);
    }
    if (c.fails) {
      ASSERT_FALSE(text);
    } else {
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, c.text);
    }
  }
}

TEST(DictationPasses, LoadsTheModelOnce) {
  testing::TempDir dir;
  ModelSlot slot;
  auto missing = ensure_model(slot, dir / "none.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "the speech model isn't downloaded yet");

  // The file exists but holds no model, so this reaches the loader instead of the check for a
  // missing file.
  dir.write("broken.bin", std::string(4'096, 'x'));
  auto broken = ensure_model(slot, dir / "broken.bin");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("couldn't load the speech model: ")) << broken.error().message;
  // A failed load leaves the slot empty, so the same slot can load tiny.bin below.
  EXPECT_FALSE(slot.model);

  testing::write_speech_model(dir / "tiny.bin");
  // Two loaders at once: the second waits for the first and finds its model.
  SpeechModel first;
  // A failure here becomes null, which the comparison with the second result then shows.
  std::thread other([&] { first = ensure_model(slot, dir / "tiny.bin").value_or(nullptr); });
  auto second = ensure_model(slot, dir / "tiny.bin");
  // The join comes before the assertion: it makes `first` readable here, and an early return with
  // a joinable thread would end the process.
  other.join();
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(first, *second);
  EXPECT_EQ(*ensure_model(slot, dir / "gone.bin"), first);  // once loaded, the model stays
}

TEST(DictationPasses, RunsWhisperOverTheGeneratedModel) {
  testing::TempDir dir;
  testing::write_speech_model(dir / "tiny.bin");
  ModelSlot slot;
  auto state = SpeechState::create(slot, dir / "tiny.bin");
  ASSERT_TRUE(state) << state.error().message;

  auto text = transcribe(*state, tone(24'000), nullptr);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, clean_text(*text));  // whatever it says comes cleaned

  // Set before the pass starts, so the outcome doesn't depend on timing.
  std::atomic<bool> stopped{true};
  auto aborted = run_whisper(*state, tone(24'000), 256, &stopped);
  ASSERT_FALSE(aborted);
  EXPECT_TRUE(aborted.error().message.starts_with("speech recognition failed: ")) << aborted.error().message;
}

TEST(DictationPasses, RecordingsStartingAtOnceEachGetAState) {
  testing::TempDir dir;
  testing::write_speech_model(dir / "tiny.bin");
  // The first states made over a fresh model are the ones that touch it; the sanitizer build sees
  // whether any two do so at once.
  for (int round = 0; round < 4; ++round) {
    ModelSlot slot;
    // Loading comes before the threads, so they race over making states and not over the load.
    ASSERT_TRUE(ensure_model(slot, dir / "tiny.bin"));
    // Sized once and never resized, so each thread can keep a reference to its own element.
    std::vector<std::string> failures(4);
    std::latch start(static_cast<std::ptrdiff_t>(failures.size()));
    std::vector<std::thread> threads;
    for (auto& failed : failures) {
      threads.emplace_back([&slot, &dir, &failed, &start] {
        // Holds each thread until all four have arrived, so that the states are made as close
        // together as possible.
        start.arrive_and_wait();
        auto state = SpeechState::create(slot, dir / "tiny.bin");
        if (!state) return void(failed = state.error().message);
        if (auto text = transcribe(*state, tone(17'600), nullptr); !text) failed = text.error().message;
      });
    }
    for (auto& t : threads) t.join();
    for (const auto& failed : failures) EXPECT_EQ(failed, "");
  }
}

}  // namespace
}  // namespace qv::dictation
