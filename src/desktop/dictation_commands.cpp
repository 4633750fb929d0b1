/*
 * Connects the page's dictation commands to the application's one engine. The commands at the end
 * take the engine from the state and a channel from the arguments, then leave the work to the
 * functions above them. start_dictation gives the engine a callback that turns each event into
 * JSON and sends it, so its reply comes while the recording is still running.
 * download_speech_model replies only once the download is over.
 */
#include "desktop/dictation_commands.h"

#include <charconv>

#include "core/embed/download.h"
#include "desktop/app_state.h"
#include "desktop/shell.h"
#include "dictation/model.h"
#include "mcp/json_reader.h"

namespace qv::desktop {

namespace {

// The dump adds the quotes and escapes what is inside, so a quote or newline in dictated text
// can't break the hand-built JSON around it.
std::string quoted(const std::string& text) { return json::Value(text).dump(); }

// Without a precision, to_chars writes the shortest digits that read back as the same float, with
// a point in every locale: 0.5f gives 0.5. The buffer has room for the longest such text. No
// terminator is written, so the length comes from done.ptr.
std::string float_text(float value) {
  char buffer[32];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, done.ptr);
}

}  // namespace

std::string event_json(const dictation::DictationEvent& event) {
  using Kind = dictation::DictationEvent::Kind;
  switch (event.kind) {
    case Kind::level: return R"({"kind":"level","value":)" + float_text(event.value) + "}";
    case Kind::text:
      return R"({"kind":"text","committed":)" + quoted(event.committed) + R"(,"partial":)" + quoted(event.partial) + "}";
    case Kind::error: return R"({"kind":"error","message":)" + quoted(event.message) + "}";
    case Kind::end: break;
  }
  return R"({"kind":"end"})";
}

std::string status_json(const dictation::DictationStatus& status) {
  return std::string(R"({"available":)") + (status.available ? "true" : "false") +
         R"(,"reason":)" + (status.reason ? quoted(*status.reason) : "null") +
         R"(,"model_installed":)" + (status.model_installed ? "true" : "false") +
         R"(,"model_bytes":)" + std::to_string(status.model_bytes) + "}";
}

std::string download_progress(std::uint64_t received, std::uint64_t total) {
  return "[" + std::to_string(received) + "," + std::to_string(total) + "]";
}

Reply start_dictation(dictation::Dictation& engine, std::shared_ptr<Channel> events, std::function<void()> on_end) {
  // A page that has gone drops the events; the recording still ends on its own.
  auto started = engine.start([events, on_end](const dictation::DictationEvent& event) {
    // The callback runs after start_dictation has returned, so it holds its own copies of the
    // channel and on_end.
    if (events) events->send(event_json(event));
    // Comes after the send, so the end event is already handed to the channel when on_end runs. An
    // empty on_end is skipped.
    if (event.kind == dictation::DictationEvent::Kind::end && on_end) on_end();
  });
  if (!started) return Reply::error(started.error().sentence());
  return Reply::null();
}

Reply download_speech_model(dictation::Dictation& engine, std::shared_ptr<Channel> progress) {
  const auto& folder = engine.models_folder();
  // Read once, so the download and the choice of model work from the same host.
  const std::string host = embed::download_options_from_env().host;
  auto done = dictation::download_model(
      folder, dictation::model_path(folder).path,
      [progress](std::uint64_t received, std::uint64_t total) {
        if (progress) progress->send(download_progress(received, total));
      },
      host, dictation::speech_model(host));
  if (!done) return Reply::error(done.error().sentence());
  // Reached only after a successful download; a failed one has already returned its sentence.
  engine.warm_up();
  return Reply::null();
}

namespace commands {

Reply dictation_status(const CommandCall& call) {
  return Reply::json_text(status_json(call.state->dictation().status()));
}

Reply dictation_start(const CommandCall& call) {
  return start_dictation(call.state->dictation(), call.args.channel("events"));
}

Reply dictation_stop(const CommandCall& call) {
  call.state->dictation().stop();
  return Reply::null();
}

Reply dictation_download(const CommandCall& call) {
  return download_speech_model(call.state->dictation(), call.args.channel("progress"));
}

}  // namespace commands

}  // namespace qv::desktop
