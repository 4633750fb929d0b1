// The microphone of dictation: the default input at its own format, rate and channels, delivering
// interleaved frames on the audio library's own thread. PulseAudio's API serves it (PipeWire's
// pulse server answers it too); tests put a stand-in in its place.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/failure.h"
#include "dictation/audio.h"

namespace qv::dictation {

struct CaptureFormat {
  SampleFormat format = SampleFormat::f32;
  unsigned channels = 1;
  unsigned rate = kSampleRate;
};

// Called on the audio library's thread with whole or partial frames of interleaved samples.
using OnFrames = std::function<void(std::span<const std::byte> data)>;
// Called on the audio library's thread when the running stream reports an error.
using OnStreamError = std::function<void(const std::string& error)>;

// A built input stream; capture runs from start() until the object goes.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // Errors: "couldn't start the microphone" with the library's error as cause.
  virtual std::expected<void, Failure> start() = 0;
};

class Microphone {
 public:
  virtual ~Microphone() = default;
  // The default input's own format. Errors: "no microphone found"; "couldn't open the microphone
  // (is access allowed?)" with the library's error as cause.
  virtual std::expected<CaptureFormat, Failure> default_format() = 0;
  // An input stream on the default input in `format`. Errors: "couldn't open the microphone (is
  // access allowed?)" with the library's error as cause.
  virtual std::expected<std::unique_ptr<CaptureStream>, Failure> open(const CaptureFormat& format, OnFrames on_frames,
                                                                      OnStreamError on_error) = 0;
};

// The system's microphone through PulseAudio; connects when first asked.
std::unique_ptr<Microphone> system_microphone();

}  // namespace qv::dictation
