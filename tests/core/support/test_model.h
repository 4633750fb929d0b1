// Generates the small real embedding model of scripts/make-test-model.py for tests.
#pragma once

#include <filesystem>
#include <string>

namespace qv::testing {

// Writes the model in the hub cache layout under `model_folder` and returns its snapshot
// folder; `args` are extra options of the script (e.g. "--dim 8"). Fails the test on error.
std::filesystem::path make_test_model(const std::filesystem::path& model_folder, const std::string& args = "");

}  // namespace qv::testing
