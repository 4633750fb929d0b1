// A computer of the test's own for the person-facing commands: a home, the configuration and
// data folders and a PATH in the test's folder, and the real `quillvane` run on it, either with
// its output piped or on a pseudo-terminal of its own with keys typed into it.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/presence.h"
#include "e2e/support/run.h"
#include "platform/pty.h"
#include "testing/temp_dir.h"

namespace qv::testing {

class Computer {
 public:
  Computer();

  const TempDir& dir() const { return dir_; }
  std::string path(const std::string& rel) const { return (dir_ / rel).string(); }
  std::string home() const { return path("home"); }
  // Environment changes for the program, on top of the computer's own.
  std::map<std::string, std::optional<std::string>>& env() { return env_; }

  // Output piped, input from `input`.
  RunResult run(std::vector<std::string> args, const std::string& input = "") const;
  // On a terminal of `columns` columns, in `cwd` (the test's folder when empty).
  std::unique_ptr<platform::PtyProcess> on_terminal(std::vector<std::string> args, unsigned columns = 80,
                                                    const std::string& cwd = "") const;

  // A live `mcp serve` session as its presence file says: `seen` is now and the test process
  // stands in for the serving one, so the session counts as live. `name` names the file.
  void live_session(presence::Presence session, const std::string& name) const;

 private:
  TempDir dir_;
  std::map<std::string, std::optional<std::string>> env_;
};

// The settings of a terminal, as `stty -g` prints them.
std::string stty_settings(const std::string& terminal_path);

}  // namespace qv::testing
