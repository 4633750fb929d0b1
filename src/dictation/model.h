// The speech model of dictation (whisper.cpp's ggml-small.en-q5_1.bin): where it lies and its
// download from the model host. The desktop application runs it over its own models folder; the
// init wizard over the data folder's "models" folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace qv::dictation {

// A file of the model host, pinned: a download is installed only when it has this size and
// SHA-256 (lower-case hex).
struct ModelFile {
  std::string name;
  std::uint64_t bytes = 0;
  std::string sha256;
};

inline constexpr std::string_view kModelFile = "ggml-small.en-q5_1.bin";
inline constexpr std::uint64_t kModelBytes = 190'098'681;

// The speech model as `host` serves it: the pinned file (unchanged on the model host since
// 2023-09-06). Only a test host (plain http on this machine) may announce another size and digest,
// through QUILLVANE_SPEECH_MODEL_PIN ("<bytes>:<sha256>"), since no test can serve the real file.
ModelFile speech_model(const std::string& host);
// The same for this process's model host (QUILLVANE_MODEL_HOST, else the public one).
ModelFile speech_model();
// The older, smaller model a complete download removes from the models folder.
inline constexpr std::string_view kOldModelFile = "ggml-base-q5_1.bin";

struct ModelPath {
  std::filesystem::path path;
  bool present = false;  // installed: see model_path
};

// QUILLVANE_WHISPER_MODEL when set (any value, the empty one too), else the model file in
// `models_folder`. The model is present when the path names a regular file (not a folder); in the
// models folder it must also have the speech model's size, so that a cut-short or foreign file
// there is downloaded again.
ModelPath model_path(const std::filesystem::path& models_folder);

// Called with the bytes received and the expected size.
using Progress = std::function<void(std::uint64_t received, std::uint64_t expected)>;

// Fetches `file` from `host` (https, or http to this machine) into `path`, through
// "<path without extension>.part", reporting at most every 100 ms and once more at the end. A
// target that already holds `file` (size and digest) succeeds without a request. Missing folders
// are made private to the user (0700). The partial file is opened without following a link, is
// emptied first (no resuming) and is locked while it grows: a second download of the same target
// at the same time is refused. Only a file of the pinned size and digest replaces `path`; a
// complete download removes ggml-base-q5_1.bin from `models_folder`.
// Errors: "model path has no folder"; "couldn't reach the model server" (the client's error as
// cause); "the download was interrupted" (the partial file stays); "the download stopped early
// (N of M bytes)" and "the downloaded speech model is damaged (its SHA-256 doesn't match)" (the
// partial file goes); "the speech model is already being downloaded"; a file error.
std::expected<void, Failure> download_model(const std::filesystem::path& models_folder,
                                            const std::filesystem::path& path, const Progress& progress,
                                            const std::string& host, const ModelFile& file);

}  // namespace qv::dictation
