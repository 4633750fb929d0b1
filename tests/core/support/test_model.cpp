/*
 * Runs the Python generator through a shell and returns what it printed, without trailing
 * newlines.
 */
#include "core/support/test_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace qv::testing {

std::filesystem::path make_test_model(const std::filesystem::path& model_folder, const std::string& args) {
  // `args` stays unquoted so that it can hold several options; errors join the output for the
  // failure message.
  std::string command = "/usr/bin/python3 '" QV_SOURCE_DIR "/scripts/make-test-model.py' '" + model_folder.string() +
                        "' " + args + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[512];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
  // Released first, so the pipe is closed only once and its exit status can be read.
  int status = pclose(pipe.release());
  EXPECT_EQ(status, 0) << output;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

}  // namespace qv::testing
