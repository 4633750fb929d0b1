// The engine over a real sound server: a PulseAudio daemon whose default source hears what is
// played into its null sink.
#include "dictation/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "base/hash.h"
#include "dictation/engine.h"
#include "dictation/support/sound_server.h"
#include "dictation/support/event_log.h"
#include "dictation/support/speech_model.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace qv::dictation {
namespace {

using namespace std::chrono_literals;
using Kind = DictationEvent::Kind;

const std::filesystem::path kSpeech = std::filesystem::path(QV_DEPS_DIR) / "whisper.cpp/bindings/go/samples/jfk.wav";

// Plays the sample speech into the sound server while dictating, and gives the events once the
// recording has ended.
std::vector<DictationEvent> dictate_speech(const std::filesystem::path& folder) {
  testing::SoundServer server(folder / "pulse");
  EXPECT_TRUE(server.ready());
  Dictation engine(folder / "models");
  testing::EventLog events;
  auto started = engine.start(events.sink());
  EXPECT_TRUE(started) << started.error().sentence();
  if (!started) return {};
  EXPECT_TRUE(server.play(kSpeech));
  // The meter rises with the speech and falls back to nothing after it, and passes have sent text.
  EXPECT_TRUE(events.wait([](const auto& seen) {
    bool loud = false;
    bool quiet_again = false;
    for (const auto& e : seen) {
      if (e.kind == Kind::level && e.value > 0.5F) loud = true;
      if (loud && e.kind == Kind::level && e.value == 0.0F) quiet_again = true;
    }
    return quiet_again && testing::count(seen, Kind::text) >= 2;
  }));
  engine.stop();
  EXPECT_TRUE(events.wait_end());
  return events.all();
}

std::string words_of(std::string text) {
  std::string out;
  for (char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c)) || c == ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

TEST(DictationSoundServer, TheSampleSpeechThroughTheDefaultSource) {
  ASSERT_EQ(core::sha256_file_hex(kSpeech).value_or(""), "59dfb9a4acb36fe2a2affc14bacbee2920ff435cb13cc314a08c13f66ba7860e");
  testing::TempDir dir;
  testing::write_speech_model(dir / "tiny.bin");
  testing::ScopedEnv env({{"QUILLVANE_WHISPER_MODEL", (dir / "tiny.bin").string()}});
  const auto events = dictate_speech(dir.path());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(testing::count(events, Kind::end), 1U);
  EXPECT_EQ(testing::count(events, Kind::error), 0U);
  EXPECT_GE(testing::count(events, Kind::text), 3U);  // the final text after the stop too
}

// With a real speech model (QUILLVANE_TEST_WHISPER_MODEL names its file) the words come out right.
TEST(DictationSoundServer, ARealModelHearsTheWords) {
  const char* real = std::getenv("QUILLVANE_TEST_WHISPER_MODEL");
  if (real == nullptr || *real == '\0') GTEST_SKIP() << "QUILLVANE_TEST_WHISPER_MODEL names no real speech model";
  testing::TempDir dir;
  testing::ScopedEnv env({{"QUILLVANE_WHISPER_MODEL", real}});
  const auto events = dictate_speech(dir.path());
  const auto last_text = std::find_if(events.rbegin(), events.rend(), [](const auto& e) { return e.kind == Kind::text; });
  ASSERT_NE(last_text, events.rend());
  EXPECT_NE(words_of(last_text->committed).find("ask not what your country can do for you"), std::string::npos)
      << last_text->committed;
}

TEST(DictationSoundServer, NoSoundServer) {
  testing::TempDir dir;
  testing::write_speech_model(dir / "tiny.bin");
  testing::ScopedEnv env({{"QUILLVANE_WHISPER_MODEL", (dir / "tiny.bin").string()},
                          {"PULSE_SERVER", "unix:" + (dir / "nobody-here").string()}});
  Dictation engine(dir / "models");
  auto started = engine.start([](const DictationEvent&) { ADD_FAILURE() << "an event without a recording"; });
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "couldn't open the microphone (is access allowed?)");
  EXPECT_EQ(started.error().causes, std::vector<std::string>{"Connection refused"});
}

}  // namespace
}  // namespace qv::dictation
