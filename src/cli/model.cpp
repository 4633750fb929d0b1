/*
 * Tells where the search model stands and downloads it on request. model answers both commands: it
 * either formats the cache's state or hands a reporter to download_search_model, which sets off
 * the download by embedding a throwaway text. Meanwhile a polling thread reads the cache and feeds
 * the reporter. The two threads take turns with the reporter: the caller reports once before the
 * thread starts and again only after joining it.
 */
#include "cli/model.h"

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "cli/colour.h"
#include "cli/output.h"
#include "core/folders.h"

namespace qv::cli {
namespace {

constexpr auto kPollEvery = std::chrono::milliseconds(500);

std::string in_parentheses(const std::filesystem::path& folder) { return "(" + folder.string() + ")"; }

// Ctrl+C during a download: whatever the cache holds stays for the next try (every partial file
// is a prefix of its file, checked as a whole once complete), the progress line is ended, and
// the program leaves with the status a shell gives an interrupted command.
void leave_interrupted(int) {
  // Only write and _exit are called because a signal handler may use nothing but async-signal-safe
  // functions; stdio could deadlock on a lock the interrupted code holds. 130 is 128 plus SIGINT's
  // number, 2.
  if (::isatty(STDERR_FILENO) == 1) [[maybe_unused]] auto n = ::write(STDERR_FILENO, "\n", 1);
  ::_exit(130);
}

// Installs the Ctrl+C handler for the life of the object and puts the previous one back
// afterwards. It can't be copied, since each copy would restore the old handler again.
class InterruptLeaves {
 public:
  InterruptLeaves() {
    struct sigaction action{};
    action.sa_handler = leave_interrupted;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_);
  }
  ~InterruptLeaves() { ::sigaction(SIGINT, &previous_, nullptr); }
  InterruptLeaves(const InterruptLeaves&) = delete;
  InterruptLeaves& operator=(const InterruptLeaves&) = delete;

 private:
  struct sigaction previous_{};
};

}  // namespace

std::string model_state_text(const std::optional<embed::DownloadProgress>& state, const std::filesystem::path& folder,
                             bool colour) {
  // No state means that no file is missing, so the model is complete.
  if (!state) return "The search model is on this computer " + usage::paint(colour, Tone::Dim, in_parentheses(folder)) + "\n";
  if (state->downloaded > 0) {
    return fmt::format("The search model is partly downloaded ({} of {} MB). quillvane model download finishes it.\n",
                       whole_megabytes(state->downloaded), whole_megabytes(state->total));
  }
  return "The search model isn't downloaded yet. The engine fetches it when it first needs it, or run quillvane "
         "model download.\n";
}

Outcome download_search_model(const std::filesystem::path& folder, const std::shared_ptr<embed::Embedder>& embedder,
                              SearchModelReporter& reporter) {
  // Asked before the embedder is looked at, so a complete model is reported as present even when
  // semantic search is off.
  if (!embed::find_model_files(folder)) return reporter.already(folder);
  if (!embedder) return failure("semantic search is off (QUILLVANE_EMBEDDINGS=off, or a build without the model)");
  // When the model has become complete since the first check, the embedding is skipped and ready
  // follows at once.
  if (auto state = embed::find_model_files(folder)) {
    // The first report comes at once; then the progress thread polls the cache, which it only
    // reads, while the embedding below writes it (loading the model downloads what is missing).
    reporter.progress(state->downloaded, state->total);
    // Guards no data: the condition variable needs a lock to wait on.
    std::mutex mutex;
    std::condition_variable_any wake;
    // Declared after the mutex and the condition variable, so it is destroyed first: on an early
    // exit its destructor stops and joins the thread while both still exist.
    std::jthread poller;
    try {
      poller = std::jthread([&](std::stop_token stop) {
        for (;;) {
          std::unique_lock lock(mutex);
          wake.wait_for(lock, stop, kPollEvery, [] { return false; });  // woken early only by the stop
          if (stop.stop_requested()) return;
          lock.unlock();
          if (auto now = embed::find_model_files(folder)) reporter.progress(now->downloaded, now->total);
        }
      });
    } catch (const std::system_error&) {
      return failure("failed to spawn thread");
    }
    // The resulting vectors are thrown away; only whether the embedding succeeded counts.
    const std::string text[] = {"quillvane"};
    auto loaded = embedder->embed_documents(text);
    // The stop request cuts the current wait short. The join must come before stopped or ready,
    // because the reporter has no lock of its own.
    poller.request_stop();
    poller.join();
    if (!loaded) {
      reporter.stopped();
      return failure("downloading the search model", {loaded.error().message()});
    }
  }
  return reporter.ready(folder);
}

PlainModelReporter::PlainModelReporter(bool colour, ByteProgress drawing)
    : colour_(colour), progress_(std::move(drawing)) {}

void PlainModelReporter::progress(std::uint64_t stored, std::uint64_t total) {
  progress_.update(stored, total);
  total_ = total;
}

void PlainModelReporter::stopped() { progress_.finish(); }

Outcome PlainModelReporter::already(const std::filesystem::path&) {
  return print_stdout("The search model is on this computer already.\n");
}

Outcome PlainModelReporter::ready(const std::filesystem::path& folder) {
  // The last poll may have caught the cache short of the total, so the line is first brought to
  // 100%.
  if (total_) progress_.update(*total_, *total_);
  progress_.finish();
  return print_stdout("The search model is ready " + usage::paint(colour_, Tone::Dim, in_parentheses(folder)) + "\n");
}

Outcome model(bool download) {
  const bool colour = stdout_colour_choice() != ColourChoice::never;
  if (download) {
    // Lives until the return, so the handler covers the whole download and nothing after it.
    InterruptLeaves interrupt;
    PlainModelReporter reporter(colour, ByteProgress::on_stderr("Downloading the search model"));
    return download_search_model(embed::model_dir(), embed::embedder_from_env(), reporter);
  }
  if (!embed::embedder_from_env()) return print_stdout("Semantic search is off: search uses keywords.\n");
  const auto folder = embed::model_dir();
  return print_stdout(model_state_text(embed::find_model_files(folder), folder, colour));
}

std::optional<std::filesystem::path> dictation_models_folder() {
  auto data = core::data_dir();
  if (!data) return std::nullopt;
  return *data / "models";
}

}  // namespace qv::cli
