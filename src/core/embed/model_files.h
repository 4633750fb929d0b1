// Where the embedding model's files live: the model hub's cache layout inside the model folder
// (repository folder, blobs/, snapshots/<revision>/ with the three files or links to blobs).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

namespace qv::embed {

inline constexpr std::string_view kRepoId = "onnx-community/embeddinggemma-300m-ONNX";
inline constexpr std::string_view kRepoFolder = "models--onnx-community--embeddinggemma-300m-ONNX";
inline constexpr std::string_view kOnnxFile = "onnx/model_q4.onnx";
inline constexpr std::string_view kOnnxDataFile = "onnx/model_q4.onnx_data";
inline constexpr std::string_view kTokenizerFile = "tokenizer.json";
inline constexpr std::array<std::string_view, 3> kModelFiles = {kOnnxFile, kOnnxDataFile, kTokenizerFile};

// The first snapshot folder (in directory order) holding all three files (links followed),
// or nothing. Never fails: unreadable entries count as absent.
std::optional<std::filesystem::path> find_snapshot(const std::filesystem::path& model_folder);

}  // namespace qv::embed
