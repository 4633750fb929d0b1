// A graphical session of its own for one test program: a virtual X server (Xvfb, on a display it
// picks), a session bus and an unlocked keyring on it, a window manager when a test asks, and the
// programs started inside it with their output in files. Everything is stopped when the session
// is dropped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::testing {

class GuiSession {
 public:
  explicit GuiSession(const std::filesystem::path& folder);
  ~GuiSession();
  GuiSession(const GuiSession&) = delete;
  GuiSession& operator=(const GuiSession&) = delete;

  bool ready() const { return !display_.empty() && !bus_.empty(); }
  // DISPLAY and DBUS_SESSION_BUS_ADDRESS, for programs of the session.
  std::map<std::string, std::string> env() const;

  // Starts `argv` in the session with `extra` environment, output (both streams) to `log`.
  pid_t start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
              const std::filesystem::path& log);
  // Waits for a program started here; its exit status, none when `limit` passed first.
  std::optional<int> wait(pid_t pid, std::chrono::milliseconds limit);
  // A PNG of the whole screen.
  bool screenshot(const std::filesystem::path& png);
  // Starts a window manager (openbox) on the display and waits until it manages windows, so
  // that moves, maximising and minimising are its real ones; false when it did not come up.
  bool start_window_manager();
  // What `argv`, run in the session, writes to standard output; none unless it exits with 0.
  std::optional<std::string> output(const std::vector<std::string>& argv);

 private:
  std::filesystem::path folder_;
  std::string display_;
  std::string bus_;
  int window_managers_ = 0;  // started so far, each with a log of its own
  std::vector<pid_t> children_;
  int outputs_ = 0;
};

// Waits until the file holds `text` (at most `limit`); its content then, none after the limit.
std::optional<std::string> wait_for_text(const std::filesystem::path& file, std::string_view text,
                                         std::chrono::milliseconds limit);

}  // namespace qv::testing
