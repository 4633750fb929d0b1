// A tiny speech model in whisper.cpp's file format with random weights (f16 matrices): it loads
// and runs every pass like a real model, fast, but its words mean nothing.
#pragma once

#include <filesystem>

namespace qv::testing {

// Writes the model to `path` (about 7 MB); the same seed gives the same file.
void write_speech_model(const std::filesystem::path& path, unsigned seed = 36);

}  // namespace qv::testing
