/*
 * Tests dictation at two depths. The first tests call live_loop directly on the test's own thread,
 * with a scripted recogniser or runner in place of whisper.cpp, so each pass and event is
 * predictable. The rest run a whole Dictation engine with a microphone made by a factory and a
 * small model file named through the environment. There events arrive while the engine works, so
 * the tests wait on an EventLog for a condition or for the end event before they judge what was
 * seen.
 */
#include "dictation/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

#include "dictation/support/event_log.h"
#include "dictation/support/speech_model.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace qv::dictation {
namespace {

using namespace std::chrono_literals;
using Kind = DictationEvent::Kind;

// A 300 Hz sine as sampled at 16 kHz. Played at another rate it changes pitch and length, which
// does not matter to tests that only need it loud.
std::vector<float> tone(std::size_t n, float amplitude = 0.3F) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 300.0 * static_cast<double>(i) / 16'000));
  }
  return out;
}


using testing::count;

TEST(DictationLiveLoop, SettlesTwentySecondsAtTheQuietestPoint) {
  Recording recording;
  recording.buffer = tone(400'000);  // 25 s of speech with a pause among its last 4 s
  // The pause starts at sample 376,000, inside the last 64,000, where the settling cut is looked
  // for. The cut is then 376,800 and 23,200 samples remain.
  const std::size_t pause = 400'000 - 64'000 + 40'000;
  for (std::size_t i = pause; i < pause + 1'600; ++i) recording.buffer[i] = 0.001F;
  struct Pass {
    std::size_t samples;
    bool abortable;
  };
  std::vector<Pass> passes;
  // The abort pointer tells the two kinds of pass apart: a settling pass gets none and has to
  // finish, while a provisional one can be given up. Everything runs on this thread, so passes
  // needs no lock.
  const Recogniser pass = [&](std::span<const float> samples, const std::atomic<bool>* abort) -> Text {
    passes.push_back({samples.size(), abort != nullptr});
    if (abort == nullptr) return "ask not";
    recording.stop = true;  // the user stops during the provisional pass
    return "what your country";
  };
  testing::EventLog events;
  // Only settled text is returned. The words of the provisional pass appear in the event as its
  // partial text, even though stop was set while that pass ran.
  EXPECT_EQ(live_loop(recording, pass, events.sink()), "ask not");
  const std::size_t cut = pause + 800;
  ASSERT_EQ(passes.size(), 2U);
  EXPECT_EQ(passes[0].samples, cut);  // the settling pass: up to the middle of the pause
  EXPECT_FALSE(passes[0].abortable);
  EXPECT_EQ(passes[1].samples, 400'000 - cut);  // the rest, provisionally
  EXPECT_TRUE(passes[1].abortable);
  // Settled samples leave the buffer, so they are not recognised a second time.
  EXPECT_EQ(recording.buffer.size(), 400'000 - cut);
  EXPECT_EQ(events.all(), std::vector{DictationEvent::text("ask not", "what your country")});
}

TEST(DictationLiveLoop, SilenceGivesEmptyTextWithoutRunningWhisper) {
  Recording recording;
  recording.buffer.assign(16'000, 0.0F);
  const Runner never = [](std::span<const float>, int, const std::atomic<bool>*) -> Text {
    ADD_FAILURE() << "whisper.cpp ran over silence";
    return "";
  };
  // The real transcribe sits between the loop and the runner, so it is transcribe that has to find
  // nothing worth recognising and answer with empty text.
  const Recogniser pass = [&](std::span<const float> s, const std::atomic<bool>* abort) { return transcribe(never, s, abort); };
  std::vector<DictationEvent> seen;
  const EventSink sink = [&](const DictationEvent& e) {
    seen.push_back(e);
    // The first event adds audio, so that the loop has something new for another pass; the second
    // ends it. The sink locks buffer_mutex itself and so relies on live_loop not holding it while
    // it sends an event.
    if (seen.size() == 2) {
      recording.stop = true;
    } else {
      const std::lock_guard lock(recording.buffer_mutex);
      recording.buffer.resize(recording.buffer.size() + 9'600, 0.0F);  // 0.6 s more of it
    }
  };
  EXPECT_EQ(live_loop(recording, pass, sink), "");
  // Both passes report, although the text is empty and has not changed.
  EXPECT_EQ(seen, std::vector(2, DictationEvent::text("", "")));
}

// A microphone that plays `sound` (mono, at its rate) in 10 ms blocks, in real time, then quiet,
// as interleaved 16-bit frames of `channels` equal channels.
class FakeMicrophone : public Microphone {
 public:
  FakeMicrophone(CaptureFormat format, std::vector<float> sound) : format_(format), sound_(std::move(sound)) {}

  std::expected<CaptureFormat, Failure> default_format() override { return format_; }

  // Each stream gets its own copy of the sound and plays it from the beginning. The error callback
  // is dropped, so this microphone never fails in mid-recording.
  std::expected<std::unique_ptr<CaptureStream>, Failure> open(const CaptureFormat& format, OnFrames on_frames,
                                                              OnStreamError) override {
    return std::make_unique<Stream>(format, sound_, std::move(on_frames));
  }

 private:
  class Stream : public CaptureStream {
   public:
    Stream(CaptureFormat format, std::vector<float> sound, OnFrames on_frames)
        : format_(format), sound_(std::move(sound)), on_frames_(std::move(on_frames)) {}
    // The flag is set before the join, or the endless loop would never finish. A stream that was
    // never started has no thread to join. Once the destructor returns, on_frames_ is not called
    // again.
    ~Stream() override {
      stop_ = true;
      if (thread_.joinable()) thread_.join();
    }
    std::expected<void, Failure> start() override {
      thread_ = std::thread([this] {
        // A hundredth of the rate is 10 ms of frames: 480 at 48 kHz.
        const std::size_t block = format_.rate / 100;
        for (std::size_t at = 0; !stop_; at += block) {
          std::vector<std::int16_t> frames;
          for (std::size_t i = at; i < at + block; ++i) {
            // Past the end of the sound the stream goes on with zeros until it is destroyed, as a
            // real microphone goes on in a quiet room.
            const float x = i < sound_.size() ? sound_[i] : 0.0F;
            frames.insert(frames.end(), format_.channels, static_cast<std::int16_t>(x * 32'767));
          }
          // The bytes are a view of this round's vector, so the receiver has to use or copy them
          // before it returns.
          on_frames_(std::as_bytes(std::span(frames)));
          std::this_thread::sleep_for(10ms);
        }
      });
      return {};
    }

   private:
    CaptureFormat format_;
    std::vector<float> sound_;
    OnFrames on_frames_;
    // Atomic because the destroying thread writes it while the playing thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
  };

  CaptureFormat format_;
  std::vector<float> sound_;
};

// Fails at one of two stages. Given a failure, default_format passes it on; given a format,
// default_format succeeds and open fails.
class FailingMicrophone : public Microphone {
 public:
  explicit FailingMicrophone(std::expected<CaptureFormat, Failure> format) : format_(std::move(format)) {}
  std::expected<CaptureFormat, Failure> default_format() override { return format_; }
  std::expected<std::unique_ptr<CaptureStream>, Failure> open(const CaptureFormat&, OnFrames, OnStreamError) override {
    return failure("couldn't open the microphone (is access allowed?)", {"busy"});
  }

 private:
  std::expected<CaptureFormat, Failure> format_;
};

struct EngineTest : ::testing::Test {
  testing::TempDir dir;
  // Empty until a test calls use_model, so other tests can set the variable their own way. Members
  // are destroyed in reverse order, so this goes before dir, which holds the file the variable
  // names.
  std::unique_ptr<testing::ScopedEnv> model_env;

  void use_model() {
    testing::write_speech_model(dir / "tiny.bin");
    // Built with new because make_unique cannot deduce a type from the nested braces.
    model_env.reset(new testing::ScopedEnv({{"QUILLVANE_WHISPER_MODEL", (dir / "tiny.bin").string()}}));
  }
};

TEST_F(EngineTest, WithoutTheModelNothingStarts) {
  testing::ScopedEnv env({{"QUILLVANE_WHISPER_MODEL", std::nullopt}});
  bool asked = false;
  // The factory records that it was called, which shows that the model is checked before any
  // microphone is touched.
  Dictation engine(dir / "models", [&] {
    asked = true;
    return std::unique_ptr<Microphone>();
  });
  // Available and installed are separate answers: dictation can work here, but its model still has
  // to be fetched.
  const auto status = engine.status();
  EXPECT_TRUE(status.available);
  EXPECT_FALSE(status.reason);
  EXPECT_FALSE(status.model_installed);
  EXPECT_EQ(status.model_bytes, 190'098'681U);
  auto started = engine.start([](const DictationEvent&) { ADD_FAILURE() << "an event without a recording"; });
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "the speech model isn't downloaded yet");
  EXPECT_FALSE(asked);
  engine.stop();  // no recording: nothing happens
  engine.warm_up();
}

TEST_F(EngineTest, MicrophoneFailuresStartNothing) {
  use_model();
  struct Case {
    const char* name;
    std::expected<CaptureFormat, Failure> format;
    std::string sentence;
  };
  // The 24-bit case would also fail in open, so its own message proves that the format is refused
  // before the device is opened. In the last case sentence() joins the message and its cause with
  // a colon.
  const Case cases[] = {
      {"no microphone", failure("no microphone found"), "no microphone found"},
      {"24-bit", CaptureFormat{SampleFormat::i24, 2, 48'000}, "unsupported microphone format i24"},
      {"cannot open", CaptureFormat{SampleFormat::i16, 1, 44'100},
       "couldn't open the microphone (is access allowed?): busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dictation engine(dir / "models", [&] { return std::make_unique<FailingMicrophone>(c.format); });
    auto started = engine.start([](const DictationEvent&) { ADD_FAILURE() << "an event without a recording"; });
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().sentence(), c.sentence);
  }
}

TEST_F(EngineTest, ARecordingFromStartToEnd) {
  use_model();
  // A 48 kHz stereo microphone: 0.4 s quiet, 1.5 s of a loud tone, then quiet.
  std::vector<float> sound(19'200, 0.0F);
  // These 216,000 samples last 4.5 s at 48 kHz. With amplitude 0.5 their RMS is about 0.35, or -9
  // dBFS, well up the meter's scale.
  for (float x : tone(72'000 * 3, 0.5F)) sound.push_back(x);
  Dictation engine(dir / "models", [&] { return std::make_unique<FakeMicrophone>(CaptureFormat{SampleFormat::i16, 2, 48'000}, sound); });
  testing::EventLog events;
  ASSERT_TRUE(engine.start(events.sink()));
  // Loud while the tone plays, quiet again after it, and text from the passes.
  ASSERT_TRUE(events.wait([](const auto& seen) {
    // Order matters: the recording also begins with quiet, so a level of 0 counts only after a
    // loud one.
    bool loud = false;
    bool quiet_again = false;
    for (const auto& e : seen) {
      if (e.kind != Kind::level) continue;
      if (e.value > 0.9F) loud = true;
      if (loud && e.value == 0.0F) quiet_again = true;
    }
    return quiet_again && count(seen, Kind::text) >= 2;
  }));
  engine.stop();
  // The end event has to arrive before the events are copied, or the final text could be missing
  // from the copy.
  ASSERT_TRUE(events.wait_end());
  const auto all = events.all();
  EXPECT_EQ(count(all, Kind::end), 1U);
  EXPECT_EQ(count(all, Kind::error), 0U);
  // Searched from the back, since other events may follow the last text.
  const auto last_text = std::find_if(all.rbegin(), all.rend(), [](const auto& e) { return e.kind == Kind::text; });
  ASSERT_NE(last_text, all.rend());
  EXPECT_EQ(last_text->partial, "");  // the final text has nothing provisional
  EXPECT_TRUE(engine.status().model_installed);
}

TEST_F(EngineTest, StartingAgainEndsTheFirstRecording) {
  use_model();
  Dictation engine(dir / "models", [&] { return std::make_unique<FakeMicrophone>(CaptureFormat{SampleFormat::f32, 1, 16'000}, tone(8'000)); });
  testing::EventLog first;
  testing::EventLog second;
  ASSERT_TRUE(engine.start(first.sink()));
  // No stop comes between the two starts: the second start itself ends the first recording, and
  // the factory makes a new microphone for it.
  ASSERT_TRUE(engine.start(second.sink()));
  ASSERT_TRUE(first.wait_end());
  EXPECT_EQ(count(first.all(), Kind::end), 1U);
  // The end of the first recording must not reach the second one's sink, which is still recording
  // until the stop below.
  EXPECT_EQ(count(second.all(), Kind::end), 0U);
  engine.stop();
  ASSERT_TRUE(second.wait_end());
}

TEST_F(EngineTest, AModelThatDoesNotLoadEndsTheRecordingAndCountsAsMissing) {
  dir.write("broken.bin", std::string(1'000, 'x'));
  testing::ScopedEnv env({{"QUILLVANE_WHISPER_MODEL", (dir / "broken.bin").string()}});
  Dictation engine(dir / "models", [&] { return std::make_unique<FakeMicrophone>(CaptureFormat{SampleFormat::i16, 1, 16'000}, tone(1'000)); });
  // A file chosen through the variable counts as installed whatever its size. Only loading it
  // shows that it is broken, and that happens after start has succeeded, so the failure arrives as
  // an event.
  EXPECT_TRUE(engine.status().model_installed);
  testing::EventLog events;
  ASSERT_TRUE(engine.start(events.sink()));
  ASSERT_TRUE(events.wait_end());
  const auto all = events.all();
  // How many levels the microphone sends before loading fails depends on timing, so they are left
  // out. What remains is the error and then the end.
  std::vector<DictationEvent> not_level;
  for (const auto& e : all) {
    if (e.kind != Kind::level) not_level.push_back(e);
  }
  ASSERT_EQ(not_level.size(), 2U);
  EXPECT_EQ(not_level[0].kind, Kind::error);
  EXPECT_TRUE(not_level[0].message.starts_with("couldn't load the speech model: ")) << not_level[0].message;
  EXPECT_FALSE(engine.status().model_installed);  // so that the app offers the download again
}

}  // namespace
}  // namespace qv::dictation
