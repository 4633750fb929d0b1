// A PulseAudio daemon of a test's own, in its temporary folder: a null sink "dictation" at 48 kHz
// stereo whose monitor is the default source, so that what is played into the sink is what the
// microphone hears. While the object lives, PULSE_SERVER points this process at it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/process.h"
#include "testing/scoped_env.h"

namespace qv::testing {

class SoundServer {
 public:
  // Starts the daemon and waits (at most 20 s) until it answers; check `ready()`.
  explicit SoundServer(const std::filesystem::path& folder);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool ready() const { return ready_; }
  // Plays a WAV file into the sink in real time; true when paplay succeeded.
  bool play(const std::filesystem::path& wav);

 private:
  std::filesystem::path folder_;
  std::optional<platform::PipedChild> daemon_;
  std::unique_ptr<ScopedEnv> env_;
  bool ready_ = false;
};

}  // namespace qv::testing
