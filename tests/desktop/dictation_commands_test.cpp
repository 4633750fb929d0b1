// The dictation commands as the page invokes them, and the JSON forms of what they send.
#include "desktop/dictation_commands.h"

#include <gtest/gtest.h>

#include "base/hash.h"
#include "core/support/file_server.h"
#include "desktop/support/command_env.h"
#include "testing/eventually.h"
#include "testing/scoped_env.h"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;
using dictation::DictationEvent;
using testing::CommandEnv;

TEST(DictationJson, EventsAndStatus) {
  // 0.123F has no exact binary form, and widened to double it would print as 0.12300000339 and
  // more digits. The expected 0.123 holds the writer to the shortest text for the float, and a
  // whole value such as 0.0 loses its fraction.
  const std::pair<DictationEvent, std::string> events[] = {
      {DictationEvent::level(0.5F), R"({"kind":"level","value":0.5})"},
      {DictationEvent::level(0.123F), R"({"kind":"level","value":0.123})"},
      {DictationEvent::level(0.0F), R"({"kind":"level","value":0})"},
      {DictationEvent::text("Ask not \"what\"", ""), R"({"kind":"text","committed":"Ask not \"what\"","partial":""})"},
      {DictationEvent::text("", "your country"), R"({"kind":"text","committed":"","partial":"your country"})"},
      {DictationEvent::error("no microphone found"), R"({"kind":"error","message":"no microphone found"})"},
      {DictationEvent::end(), R"({"kind":"end"})"},
  };
  for (const auto& [event, json] : events) EXPECT_EQ(event_json(event), json);
  EXPECT_EQ(status_json({true, std::nullopt, false, 190'098'681}),
            R"({"available":true,"reason":null,"model_installed":false,"model_bytes":190098681})");
  EXPECT_EQ(status_json({false, "no microphone here", true, 5}),
            R"({"available":false,"reason":"no microphone here","model_installed":true,"model_bytes":5})");
  EXPECT_EQ(download_progress(65'536, 190'098'681), "[65536,190098681]");
}

TEST(DictationCommands, StatusStartStopAndTheDownload) {
  CommandEnv& env = CommandEnv::get();
  const std::string body(200'000, 'm');
  testing::FileServer host;
  host.serve("/ggerganov/whisper.cpp/resolve/main/ggml-small.en-q5_1.bin", body);
  // The pin gives a size and a digest, here 200000 and the hash of the served body, so the small
  // file passes as the expected download. The first variable is unset so that a model named in the
  // developer's own environment can't change the result.
  testing::ScopedEnv vars({{"QUILLVANE_WHISPER_MODEL", std::nullopt},
                           {"QUILLVANE_MODEL_HOST", host.base_url()},
                           {"QUILLVANE_SPEECH_MODEL_PIN", "200000:" + core::sha256_hex(body)}});

  // The size reported here stays 190098681 although the pin says 200000.
  EXPECT_EQ(env.call("dictation_status"),
            Reply::json_text(R"({"available":true,"reason":null,"model_installed":false,"model_bytes":190098681})"));
  // A refused start puts its reason in the reply alone; channel 361 must stay empty. Each call
  // here has its own channel number, so messages of one can't be taken for those of another.
  EXPECT_EQ(env.call("dictation_start", R"({"events":"__CHANNEL__:361"})"),
            Reply::error("the speech model isn't downloaded yet"));
  EXPECT_TRUE(env.shell().messages(361).empty());
  // Stopping when nothing was started is no error.
  EXPECT_EQ(env.call("dictation_stop"), Reply::null());

  EXPECT_EQ(env.call("dictation_download", R"({"progress":"__CHANNEL__:362"})"), Reply::null());
  const auto progress = env.shell().messages(362);
  ASSERT_FALSE(progress.empty());
  // The last message must report the full size, and its total follows the pin, not the 190098681
  // of the status.
  EXPECT_EQ(progress.back(), "[200000,200000]");
  EXPECT_EQ(testing::read_file(env.data_dir() / "models/ggml-small.en-q5_1.bin"), body);
  EXPECT_EQ(fs::status(env.data_dir() / "models").permissions(), fs::perms::owner_all);
  // The download warms the model up; this stand-in is no speech model, so once its load has
  // failed it counts as not installed, and the page offers the download again.
  EXPECT_TRUE(testing::eventually([&] {
    // Polled, because the model's load ends some time after the download command has replied.
    return env.call("dictation_status") ==
           Reply::json_text(R"({"available":true,"reason":null,"model_installed":false,"model_bytes":190098681})");
  }));

  // Installed: answered at once, nothing sent, no request.
  EXPECT_EQ(env.call("dictation_download", R"({"progress":"__CHANNEL__:363"})"), Reply::null());
  EXPECT_TRUE(env.shell().messages(363).empty());
  // Still the one request of the first download, so the second call never reached the host.
  EXPECT_EQ(host.ranges().size(), 1U);
}

TEST(DictationCommands, ADownloadThatFailsSaysWhy) {
  CommandEnv& env = CommandEnv::get();
  testing::FileServer host;  // serves nothing
  // This test never creates the file named here, so a model already in the data folder can't make
  // the command succeed without asking the host.
  testing::ScopedEnv vars({{"QUILLVANE_WHISPER_MODEL", (env.root() / "elsewhere/mine.bin").string()},
                           {"QUILLVANE_MODEL_HOST", host.base_url()}});
  // The part after the colon is libcurl's own text for an HTTP error status, so the host was
  // reached but had no such file.
  EXPECT_EQ(env.call("dictation_download", R"({"progress":"__CHANNEL__:364"})"),
            Reply::error("couldn't reach the model server: HTTP response code said error"));
}

}  // namespace
}  // namespace qv::desktop
