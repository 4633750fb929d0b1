// The speech model of dictation (whisper.cpp's ggml-small.en-q5_1.bin): where it lies and its
// download from the model host. The desktop application runs it over its own models folder; the
// init wizard over the data folder's "models" folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "base/failure.h"

namespace qv::dictation {

inline constexpr std::string_view kModelFile = "ggml-small.en-q5_1.bin";
// What the model host has announced for the file; used when a response announces no length.
inline constexpr std::uint64_t kModelBytes = 190'098'681;

struct ModelPath {
  std::filesystem::path path;
  bool present = false;  // a file (not a folder) is there
};

// QUILLVANE_WHISPER_MODEL when set, else the model file in `models_folder`.
ModelPath model_path(const std::filesystem::path& models_folder);

// Called with the bytes received and the expected size.
using Progress = std::function<void(std::uint64_t received, std::uint64_t expected)>;

// Fetches the model from `host` (https, or http to this machine) into `path`, through
// "<path without extension>.part", reporting at most every 100 ms and once more at the end.
// A complete download replaces `path` and removes the older ggml-base-q5_1.bin of
// `models_folder`. Errors: "model path has no folder"; "couldn't reach the model server" (the
// client's error as cause); "the download was interrupted" (the partial file stays); "the
// download stopped early (N of M bytes)" (the partial file goes); a file error.
std::expected<void, Failure> download_model(const std::filesystem::path& models_folder,
                                            const std::filesystem::path& path, const Progress& progress,
                                            const std::string& host);

}  // namespace qv::dictation
