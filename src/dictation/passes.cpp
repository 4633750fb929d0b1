// Speech recognition passes over whisper.cpp.
#include "dictation/passes.h"

#include <sched.h>
#include <whisper.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "dictation/audio.h"

namespace qv::dictation {

namespace {

constexpr std::size_t kMinSamples = 17'600;  // 1.1 s: shorter sound is padded with quiet
constexpr std::size_t kLoudBlock = 1'600;    // 0.1 s

// whisper.cpp and ggml only say why a load failed in their log. Nothing is printed; the last
// error line of the calling thread is kept as the failure's text.
thread_local std::string last_error;

// Called on whichever thread logs. As `last_error` is thread-local, a load on one thread and a
// pass on another don't mix up their messages.
void keep_errors(ggml_log_level level, const char* text, void*) {
  if (level != GGML_LOG_LEVEL_ERROR || text == nullptr) return;
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  if (!line.empty()) last_error = std::move(line);
}

void quiet_logs() {
  // The log hooks belong to the whole process, so they are set once however many threads load or
  // recognise.
  static std::once_flag once;
  std::call_once(once, [] {
    whisper_log_set(keep_errors, nullptr);
    ggml_log_set(keep_errors, nullptr);
  });
}

std::string error_text(std::string_view otherwise) {
  // Takes the text out as it reads it, so a later failure cannot report an old error.
  return last_error.empty() ? std::string(otherwise) : std::exchange(last_error, {});
}

// The processors this process may run on (its affinity mask, as a scheduler limit would set it);
// 0 when that cannot be read.
unsigned available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The fallback may itself be 0 when the count is unknown; pass_threads then settles on 4.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::thread::hardware_concurrency();
  return static_cast<unsigned>(CPU_COUNT(&set));
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The slot's model; its lock is held by the caller.
std::expected<SpeechModel, Failure> load_model(ModelSlot& slot, const std::filesystem::path& file) {
  // A loaded model is handed out again without touching the file. A failed load leaves this empty,
  // so the next call tries afresh.
  if (slot.model) return slot.model;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return failure("the speech model isn't downloaded yet");
  quiet_logs();
  // Cleared before each call into the library so that error_text can only give a message from that
  // call.
  last_error.clear();
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  whisper_context* context = nullptr;
  try {
    // Loads the model without a recognition state; SpeechState::create makes one for each
    // recording, so they can share the model.
    context = whisper_init_from_file_with_params_no_state(file.c_str(), params);
  } catch (const std::exception& e) {  // whisper.cpp lets some of its C++ errors through
    last_error = e.what();
  }
  // Written on each attempt, so a later good load clears it. A missing file returns earlier and
  // leaves it as it was.
  slot.failed = context == nullptr;
  if (context == nullptr) {
    return failure("couldn't load the speech model: " + error_text("the file is not a speech model"));
  }
  slot.model = SpeechModel(context, whisper_free);
  return slot.model;
}

}  // namespace

std::expected<SpeechModel, Failure> ensure_model(ModelSlot& slot, const std::filesystem::path& file) {
  const std::lock_guard lock(slot.mutex);
  return load_model(slot, file);
}

SpeechState::SpeechState(SpeechModel model, whisper_state* state)
    : model_(std::move(model)), state_(state, whisper_free_state) {}

std::expected<SpeechState, Failure> SpeechState::create(ModelSlot& slot, const std::filesystem::path& file) {
  // Making a state builds whisper.cpp's graphs over the model, which names the model's tensors
  // the first time: two recordings starting at once must not make theirs together.
  const std::lock_guard lock(slot.mutex);
  // Calls load_model and not ensure_model, which would lock the mutex already held here.
  auto model = load_model(slot, file);
  if (!model) return std::unexpected(model.error());
  last_error.clear();
  whisper_state* state = nullptr;
  try {
    state = whisper_init_state(model->get());
  } catch (const std::exception& e) {
    last_error = e.what();
  }
  if (state == nullptr) {
    return failure("couldn't load the speech model: " + error_text("no recognition state could be made"));
  }
  return SpeechState(std::move(*model), state);
}

// Leaves two processors to the rest of the system: 4 give 2 threads, 10 or more give 8. The check
// for fewer than 3 must come before the subtraction, where 2 would give no threads and 1 would
// wrap round to a huge number.
int pass_threads(unsigned available) {
  if (available == 0) return 4;
  if (available < 3) return 1;
  return static_cast<int>(std::min(available - 2, 8U));
}

// Drops whatever stands in brackets and squeezes white space: " [noise] Hello (coughs)  world"
// becomes "Hello world". Both kinds of bracket share one depth. An opening bracket that is never
// closed drops the rest of the segment, while a stray closing one is kept as text.
std::string clean_text(std::string_view segment) {
  std::string kept;
  int depth = 0;
  for (char c : segment) {
    if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && depth > 0) {
      --depth;
    } else if (depth == 0) {
      kept += c;
    }
  }
  std::string out;
  std::size_t at = 0;
  while (at < kept.size()) {
    while (at < kept.size() && is_space(kept[at])) ++at;
    const std::size_t start = at;
    while (at < kept.size() && !is_space(kept[at])) ++at;
    if (at > start) out = join_text(out, std::string_view(kept).substr(start, at - start));
  }
  return out;
}

// An empty side adds no space, so callers can join silent stretches and failed passes without
// checking.
std::string join_text(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out;
  out.reserve(a.size() + 1 + b.size());
  out.append(a).append(" ").append(b);
  return out;
}

Text run_whisper(SpeechState& state, std::span<const float> samples, int audio_ctx, const std::atomic<bool>* abort) {
  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.greedy.best_of = 1;
  params.language = "en";
  params.n_threads = pass_threads(available_processors());
  // Each pass stands alone: live passes go over the same sound repeatedly, and earlier text must
  // not steer the next.
  params.no_context = true;
  params.no_timestamps = true;
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.suppress_blank = true;
  params.suppress_nst = true;
  params.audio_ctx = audio_ctx;
  // The limit grows by one token for each 2,000 samples: 17,600 samples allow 8 + 16 = 24, and
  // 320,000 allow 176. It bounds a decoder that keeps repeating itself.
  params.max_tokens = static_cast<int>(samples.size() / 2'000 + 16);
  // With an abort flag the pass gets a single try; without one, whisper.cpp may decode a doubtful
  // stretch again at higher temperatures.
  params.temperature_inc = abort != nullptr ? 0.0F : 0.4F;
  if (abort != nullptr) {
    // whisper.cpp takes a plain function pointer, so the lambda captures nothing and gets the flag
    // as user data. The const_cast only fits the void pointer; the flag is just read.
    params.abort_callback = [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load(); };
    params.abort_callback_user_data = const_cast<std::atomic<bool>*>(abort);
  }
  quiet_logs();
  last_error.clear();
  int rc = -1;
  try {
    rc = whisper_full_with_state(state.context(), state.get(), params, samples.data(), static_cast<int>(samples.size()));
  } catch (const std::exception& e) {  // a model without a token whisper.cpp looks up, for one
    last_error = e.what();
  }
  // An exception leaves `rc` at -1 and so ends here too, as does an aborted pass.
  if (rc != 0) {
    return failure("speech recognition failed: " + error_text("whisper.cpp stopped with code " + std::to_string(rc)));
  }
  std::string text;
  const int segments = whisper_full_n_segments_from_state(state.get());
  for (int i = 0; i < segments; ++i) {
    const char* segment = whisper_full_get_segment_text_from_state(state.get(), i);
    if (segment == nullptr) return failure(error_text("segment " + std::to_string(i) + " has no text"));
    text = join_text(text, clean_text(segment));
  }
  return text;
}

Text transcribe(const Runner& run, std::span<const float> samples, const std::atomic<bool>* abort) {
  // Sound without a loud block gives empty text, not an error, and the model isn't run; whisper
  // models tend to invent words over silence.
  if (!any_loud(samples, kLoudBlock)) return std::string();
  // Declared outside the `if` because `samples` may point into it until the function returns.
  std::vector<float> padded;
  if (samples.size() < kMinSamples) {
    padded.assign(samples.begin(), samples.end());
    padded.resize(kMinSamples, 0.0F);
    samples = padded;
  }
  const int context = audio_context(samples.size());
  auto text = run(samples, context, abort);
  // True up to 459,519 samples, about 28.7 s at 16 kHz: 459,519 * 1,500 = 689,278,500 is within
  // the limit, one sample more gives 689,280,000.
  const bool reduced = static_cast<unsigned long long>(samples.size()) * 1'500 <= 689'279'999ULL;
  // A context of 0 means the model's full one. Only a pass without an abort flag is repeated,
  // since with a flag the failure may be the stop itself.
  if (!text && reduced && abort == nullptr) return run(samples, 0, nullptr);
  return text;
}

Text transcribe(SpeechState& state, std::span<const float> samples, const std::atomic<bool>* abort) {
  return transcribe(
      [&state](std::span<const float> s, int context, const std::atomic<bool>* flag) {
        return run_whisper(state, s, context, flag);
      },
      samples, abort);
}

}  // namespace qv::dictation
