// The dictation engine: one per program. It captures the default microphone, mixes and resamples
// the sound to 16 kHz mono and turns it into text on a thread of its own: provisional text of the
// unsettled sound while the user speaks, long stretches settled at quiet moments, the final text
// after the stop, and a loudness level 25 times a second. The desktop application and the tray
// carry the same engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "dictation/capture.h"
#include "dictation/passes.h"

namespace qv::dictation {

// One message of a recording to its listener.
struct DictationEvent {
  enum class Kind { level, text, error, end };
  Kind kind = Kind::end;
  float value = 0;        // level: loudness of the last 40 ms, 0..1
  std::string committed;  // text: the settled text of the recording
  std::string partial;    // text: the provisional text of the unsettled sound (empty in the last)
  std::string message;    // error

  static DictationEvent level(float value) { return {Kind::level, value, {}, {}, {}}; }
  static DictationEvent text(std::string committed, std::string partial) {
    return {Kind::text, 0, std::move(committed), std::move(partial), {}};
  }
  static DictationEvent error(std::string message) { return {Kind::error, 0, {}, {}, std::move(message)}; }
  static DictationEvent end() { return {}; }
  bool operator==(const DictationEvent&) const = default;
};

// The answer to "can dictation run here?". This program always answers available, reason null.
struct DictationStatus {
  bool available = true;
  std::optional<std::string> reason;
  bool model_installed = false;
  std::uint64_t model_bytes = 0;
};

// Takes a recording's events; called from the microphone and the recognition threads, so it
// must be safe to call from any thread. A sink that cannot deliver drops the event.
using EventSink = std::function<void(const DictationEvent&)>;

// One recording's state shared by its threads: the stop flag (never false again once true) and
// the 16 kHz capture buffer the microphone thread appends to and the recognition thread reads.
struct Recording {
  std::atomic<bool> stop{false};
  std::mutex buffer_mutex;
  std::vector<float> buffer;
};

// What the live loop runs a pass with (with the recording's stop flag, or without any).
using Recogniser = std::function<Text(std::span<const float> samples, const std::atomic<bool>* abort)>;

// The live passes of a recording until its stop flag is set: a provisional pass after every
// 0.6 s of new sound (a `text` event with the committed text and the pass's), and once 20 s of
// unsettled sound have gathered, a settling pass up to the quietest 0.1 s of the last 4 s, whose
// text joins the committed text and whose sound leaves the buffer. Gives the committed text.
std::string live_loop(Recording& recording, const Recogniser& pass, const EventSink& sink);

class Dictation {
 public:
  using Microphones = std::function<std::unique_ptr<Microphone>()>;

  // Loads nothing; `microphones` gives each recording its microphone (the system's by default).
  explicit Dictation(std::filesystem::path models_folder, Microphones microphones = system_microphone);

  const std::filesystem::path& models_folder() const { return models_folder_; }
  DictationStatus status() const;

  // Loads the model on the detached thread "dictation-warm" when the file is there; a failed load
  // is one notice on standard error. Returns at once.
  void warm_up();

  // Stops any running recording and starts a new one that sends its events to `sink`; returns
  // once the microphone runs. Errors: "the speech model isn't downloaded yet", the microphone's
  // own, "the microphone thread stopped", or the system's when a thread cannot be started. Every
  // started recording ends with exactly one `end` event, its last.
  std::expected<void, Failure> start(EventSink sink);

  // Ends the running recording, if any; its last `text` and its `end` follow on its sink.
  void stop();

 private:
  std::filesystem::path models_folder_;
  Microphones microphones_;
  std::shared_ptr<ModelSlot> model_ = std::make_shared<ModelSlot>();
  std::mutex active_mutex_;
  std::shared_ptr<Recording> active_;
};

}  // namespace qv::dictation
