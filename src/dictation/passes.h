// Speech recognition passes over whisper.cpp: the model loaded once and shared, a recording's own
// recognition state, one pass over a stretch of 16 kHz mono sound with its fixed parameters, and
// the cleaning and joining of the text. The desktop application and the tray run the same passes.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "base/failure.h"

struct whisper_context;
struct whisper_state;

namespace qv::dictation {

using Text = std::expected<std::string, Failure>;
using SpeechModel = std::shared_ptr<whisper_context>;

// The loaded model of a program: empty until the first successful load, then kept. `failed`
// tells whether the last load attempt found a file that whisper.cpp could not load.
struct ModelSlot {
  std::mutex mutex;
  SpeechModel model;
  std::atomic<bool> failed{false};
};

// The slot's model, loading `file` when the slot is empty. The slot's lock is held for the whole
// load, so a second caller waits and then finds the model. Errors: "the speech model isn't
// downloaded yet" (no regular file at `file`); "couldn't load the speech model: " and
// whisper.cpp's error text. After a failure the slot stays empty and the next call tries again.
std::expected<SpeechModel, Failure> ensure_model(ModelSlot& slot, const std::filesystem::path& file);

// One recording's recognition state over a loaded model; used for every pass of the recording
// from one thread at a time.
class SpeechState {
 public:
  // A state over the slot's model, loading it as `ensure_model` does; states of one slot are made
  // one at a time. Errors: those of `ensure_model`, or "couldn't load the speech model: " when
  // whisper.cpp makes no state.
  static std::expected<SpeechState, Failure> create(ModelSlot& slot, const std::filesystem::path& file);
  whisper_context* context() const { return model_.get(); }
  whisper_state* get() const { return state_.get(); }

 private:
  SpeechState(SpeechModel model, whisper_state* state);
  SpeechModel model_;
  std::unique_ptr<whisper_state, void (*)(whisper_state*)> state_;
};

// One run of whisper.cpp over `samples` with the given audio context (0: the model's own). With
// `abort`, the run has no temperature fallback and stops as soon as the flag turns true. Gives
// the cleaned segment texts joined by single spaces. Errors: "speech recognition failed: " and
// whisper.cpp's error text.
Text run_whisper(SpeechState& state, std::span<const float> samples, int audio_ctx, const std::atomic<bool>* abort);

// What a pass runs whisper.cpp with; `run_whisper` over a state, or a stand-in in tests.
using Runner = std::function<Text(std::span<const float> samples, int audio_ctx, const std::atomic<bool>* abort)>;

// One pass: the empty text when no 0.1 s block is loud (whisper.cpp is not run), else a run over
// the samples padded to at least 1.1 s with a reduced audio context, retried once with the
// model's full context when that fails and no `abort` flag was given.
Text transcribe(const Runner& run, std::span<const float> samples, const std::atomic<bool>* abort);
Text transcribe(SpeechState& state, std::span<const float> samples, const std::atomic<bool>* abort);

// A segment's text without bracketed markers ("[BLANK_AUDIO]", "(music)"), its words joined by
// single spaces. An unclosed opening bracket drops the rest; a stray closing one stays.
std::string clean_text(std::string_view segment);

// `a` and `b` joined by one space; either alone when the other is empty.
std::string join_text(std::string_view a, std::string_view b);

// The threads of a pass on a machine with `available` processors (0: unknown): two are left to
// the rest of the machine, at most 8 are used.
int pass_threads(unsigned available);

}  // namespace qv::dictation
