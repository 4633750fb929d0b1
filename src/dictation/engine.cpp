// The dictation engine: its recordings' microphone and recognition threads.
#include "dictation/engine.h"

#include <chrono>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "base/notice.h"
#include "dictation/model.h"
#include "platform/thread_name.h"

namespace qv::dictation {

namespace {

using namespace std::chrono_literals;

// start() reserves this much once, so appends up to 20 s of sound need no reallocation while the
// microphone thread holds the buffer's lock.
constexpr std::size_t kBufferRoom = 320'000;   // 20 s
constexpr std::size_t kSettleAt = 320'000;     // 20 s of unsettled sound
constexpr std::size_t kNewSound = 9'600;       // 0.6 s between provisional passes
constexpr auto kTick = 40ms;                   // the meter's 25 ticks a second
constexpr auto kPoll = 20ms;

using Reply = std::promise<std::expected<void, Failure>>;

// Captures until the recording's stop flag is set. Replies once the microphone runs, or with the
// reason it cannot; sends a `level` event every tick and feeds the resampled sound to the
// recording's buffer.
void microphone_thread(std::unique_ptr<Microphone> microphone, std::shared_ptr<Recording> recording,
                       EventSink sink, Reply reply) {
  platform::set_thread_name("dictation-mic");
  // The audio library's thread appends here and the loop below takes the samples away. It is
  // declared before the stream whose callback refers to it, so on every way out, early returns
  // included, the stream is destroyed first and no callback meets a dead buffer.
  struct Pending {
    std::mutex mutex;
    std::vector<float> samples;
  } pending;
  auto format = microphone->default_format();
  if (!format) return reply.set_value(std::unexpected(format.error()));
  if (!supported(format->format)) {
    return reply.set_value(failure("unsupported microphone format " + std::string(format_name(format->format))));
  }
  const CaptureFormat f = *format;
  auto stream = microphone->open(
      f,
      [&pending, f](std::span<const std::byte> data) {
        const std::lock_guard lock(pending.mutex);
        mix_to_mono(data, f.format, f.channels, pending.samples);
      },
      [](const std::string& error) { notice("microphone error: " + error); });
  if (!stream) return reply.set_value(std::unexpected(stream.error()));
  if (auto started = (*stream)->start(); !started) return reply.set_value(std::unexpected(started.error()));
  // start() is blocked on this reply, so errors up to here reach its caller; a stream error after
  // it only becomes a notice.
  reply.set_value({});

  Resampler resampler(static_cast<double>(f.rate));
  std::vector<float> taken;
  // Swapping with the emptied `taken` keeps the lock to a few pointer moves, so the audio callback
  // hardly waits, and hands the old capacity back for reuse.
  const auto drain = [&] {
    taken.clear();
    {
      const std::lock_guard lock(pending.mutex);
      taken.swap(pending.samples);
    }
  };
  // At 48,000 Hz a 40 ms tick brings about 1,920 mono samples, which become about 640 in the
  // recording's buffer.
  const auto feed = [&] {
    const std::lock_guard lock(recording->buffer_mutex);
    resampler.push(taken, recording->buffer);
  };
  // The flag is read once a tick, so a stop may take some 40 ms to be noticed; the sound of that
  // time is still kept by the last drain.
  while (!recording->stop) {
    std::this_thread::sleep_for(kTick);
    drain();
    sink(DictationEvent::level(level(taken)));
    feed();
  }
  drain();  // the sound up to the stop
  feed();
  stream->reset();
}

std::vector<float> copy_of(Recording& recording) {
  const std::lock_guard lock(recording.buffer_mutex);
  return recording.buffer;
}

// Turns the recording's sound into text until the stop, then once more over all that is left.
void whisper_thread(std::shared_ptr<ModelSlot> slot, std::filesystem::path model_file, EventSink sink,
                    std::shared_ptr<Recording> recording, std::shared_ptr<std::thread> microphone) {
  platform::set_thread_name("dictation-whisper");
  {
    // The state lives in this inner block so that it is destroyed before `end` is sent. Dropping
    // the slot right after leaves the state as this thread's hold on the model.
    auto state = SpeechState::create(*slot, model_file);
    slot.reset();
    if (!state) {
      sink(DictationEvent::error(state.error().sentence()));
      // Without a recogniser nobody would read the buffer, so the microphone is stopped from here;
      // joining it first also keeps `level` events from following `end`.
      recording->stop = true;
      microphone->join();
    } else {
      const Recogniser pass = [&state](std::span<const float> samples, const std::atomic<bool>* abort) {
        return transcribe(*state, samples, abort);
      };
      const std::string committed = live_loop(*recording, pass, sink);
      microphone->join();  // its last samples are in the buffer now
      std::vector<float> rest;
      {
        const std::lock_guard lock(recording->buffer_mutex);
        rest.swap(recording->buffer);
      }
      // No abort flag here: the stop is already set and would end the pass at once.
      auto text = pass(trim_silence(rest), nullptr);
      if (text) {
        sink(DictationEvent::text(join_text(committed, *text), ""));
      } else {
        sink(DictationEvent::error(text.error().sentence()));
      }
    }
  }
  // Nothing of the recording outlives its `end`: the model, state and buffer have gone.
  recording.reset();
  microphone.reset();
  sink(DictationEvent::end());
}

}  // namespace

// Runs on the recognition thread and returns only when it sees the stop at the top of the inner
// loop. Whatever is still in the buffer then is left to the caller's final pass.
std::string live_loop(Recording& recording, const Recogniser& pass, const EventSink& sink) {
  std::string committed;
  std::size_t last = 0;
  for (;;) {
    for (;;) {
      if (recording.stop) return committed;
      std::size_t length = 0;
      {
        const std::lock_guard lock(recording.buffer_mutex);
        length = recording.buffer.size();
      }
      // `last` is the length the previous provisional pass covered: after one over 9,600 samples
      // the next waits for 19,200.
      if (length >= last + kNewSound) break;
      std::this_thread::sleep_for(kPoll);
    }
    // Recognition runs on a copy without the lock, so the microphone thread can go on appending
    // meanwhile.
    const std::vector<float> copy = copy_of(recording);
    const std::size_t d = copy.size();
    if (d >= kSettleAt) {
      const std::size_t cut = settle_cut(copy);
      // Run without the stop flag, since this sound leaves the buffer afterwards and an aborted
      // pass would lose its words.
      auto settled = pass(trim_silence(std::span(copy).first(cut)), nullptr);
      {
        const std::lock_guard lock(recording.buffer_mutex);
        // The microphone thread only appends, so the first `cut` samples are still the ones just
        // recognised; sound that came during the pass stays behind them.
        recording.buffer.erase(recording.buffer.begin(), recording.buffer.begin() + static_cast<std::ptrdiff_t>(cut));
      }
      // A failed settling pass adds no text, and the loop goes on with the sound after the cut.
      committed = join_text(committed, settled.value_or(""));
      last = 0;
      continue;
    }
    // A stop during this pass makes it fail, and then no event is sent: the final pass covers the
    // same sound again.
    if (auto text = pass(trim_silence(copy), &recording.stop)) sink(DictationEvent::text(committed, *text));
    last = d;
  }
}

Dictation::Dictation(std::filesystem::path models_folder, Microphones microphones)
    : models_folder_(std::move(models_folder)), microphones_(std::move(microphones)) {}

DictationStatus Dictation::status() const {
  DictationStatus status;
  // `failed` holds the outcome of the latest load, so a file of the right size that would not load
  // counts as not installed. start() doesn't look at it, and a new recording tries the load again.
  status.model_installed = model_path(models_folder_).present && !model_->failed;
  status.model_bytes = kModelBytes;
  return status;
}

void Dictation::warm_up() {
  const auto model = model_path(models_folder_);
  if (!model.present) return;
  try {
    // The thread holds the slot itself and not `this`, so it may outlive the engine. A recording
    // started meanwhile waits for the slot's lock and then finds the model loaded.
    std::thread([slot = model_, file = model.path] {
      platform::set_thread_name("dictation-warm");
      if (auto loaded = ensure_model(*slot, file); !loaded) notice(loaded.error().sentence());
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the first recording loads the model instead.
  }
}

std::expected<void, Failure> Dictation::start(EventSink sink) {
  stop();
  const auto model = model_path(models_folder_);
  if (!model.present) return failure("the speech model isn't downloaded yet");
  auto recording = std::make_shared<Recording>();
  recording->buffer.reserve(kBufferRoom);
  Reply reply;
  auto answer = reply.get_future();
  std::shared_ptr<std::thread> microphone;
  try {
    microphone = std::make_shared<std::thread>(microphone_thread, microphones_(), recording, sink, std::move(reply));
  } catch (const std::system_error& e) {
    return failure(e.code().message());
  }
  std::expected<void, Failure> opened;
  try {
    // Should the thread end without replying, its promise is destroyed and get() throws the error
    // caught below.
    opened = answer.get();
  } catch (const std::future_error&) {
    opened = failure("the microphone thread stopped");
  }
  if (!opened) {
    // A std::thread destroyed while joinable ends the program, so each path that gives up joins
    // first.
    microphone->join();
    return opened;
  }
  {
    // Only a recording whose microphone runs becomes active; a failed opening leaves nothing for
    // stop() to find.
    const std::lock_guard lock(active_mutex_);
    active_ = recording;
  }
  try {
    std::thread(whisper_thread, model_, model.path, std::move(sink), recording, microphone).detach();
  } catch (const std::system_error& e) {
    recording->stop = true;  // no one would ever stop this microphone
    microphone->join();
    return failure(e.code().message());
  }
  return {};
}

void Dictation::stop() {
  const std::lock_guard lock(active_mutex_);
  // Only sets the flag and doesn't wait for the threads. Clearing the pointer under the lock makes
  // a second stop do nothing.
  if (active_) std::exchange(active_, nullptr)->stop = true;
}

}  // namespace qv::dictation
