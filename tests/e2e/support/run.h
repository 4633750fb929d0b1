// Runs a program to its end with given input, environment changes and a time limit, and
// collects its output: the black-box tests drive the real binaries through it.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::testing {

struct RunResult {
  int status = -1;        // exit status; -1 when it was killed or did not end in time
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string input;                                        // written to standard input, then closed
  std::map<std::string, std::optional<std::string>> env;    // set (value) or unset (nullopt)
  std::chrono::milliseconds limit{20000};
  std::string cwd;                                          // empty: the test's own
};

RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// The `quillvane` program of this build.
std::string quillvane_binary();

}  // namespace qv::testing
