// The dictation commands of the page: dictation_status, dictation_start (its events on a channel),
// dictation_stop and dictation_download (its progress on a channel), over the application's one
// dictation engine; and the JSON forms of the engine's events and status.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "desktop/command.h"
#include "dictation/engine.h"

namespace qv::desktop {

// {"kind":"level","value":0.5}, {"kind":"text","committed":"..","partial":".."},
// {"kind":"error","message":".."} or {"kind":"end"}; a level as the shortest text of its float.
std::string event_json(const dictation::DictationEvent& event);
// {"available":true,"reason":null,"model_installed":false,"model_bytes":190098681}
std::string status_json(const dictation::DictationStatus& status);
// A download's progress message: "[received,total]".
std::string download_progress(std::uint64_t received, std::uint64_t total);

// Starts a recording of `engine` whose events go to `events` (dropped once the page is gone);
// null once the microphone runs, else the engine's sentence. `on_end` runs after the recording's
// last event.
Reply start_dictation(dictation::Dictation& engine, std::shared_ptr<Channel> events,
                      std::function<void()> on_end = {});
// Downloads the pinned speech model into the engine's models folder, its progress on `progress`,
// then warms the model up; null, or the download's sentence.
Reply download_speech_model(dictation::Dictation& engine, std::shared_ptr<Channel> progress);

namespace commands {
Reply dictation_status(const CommandCall& call);
Reply dictation_start(const CommandCall& call);
Reply dictation_stop(const CommandCall& call);
Reply dictation_download(const CommandCall& call);
}  // namespace commands

}  // namespace qv::desktop
