// Pseudo-terminals: a pair of ends of our own (the prompts are driven through one in tests), and
// a child program running with one as its controlling terminal, its keys typed and its screen
// output collected by this process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace qv::platform {

// Both ends of a new pseudo-terminal of the given size. The terminal side starts in the
// system's usual (canonical, echoing) mode.
struct PtyPair {
  UniqueFd master;
  UniqueFd terminal;
  std::string terminal_path;  // "/dev/pts/N"

  static std::expected<PtyPair, std::error_code> open(unsigned rows, unsigned columns);
};

// Everything the master end receives, collected on a thread of its own so the other side never
// blocks on a full buffer. Thread-safe.
class PtyReader {
 public:
  explicit PtyReader(int master);
  ~PtyReader();
  PtyReader(const PtyReader&) = delete;
  PtyReader& operator=(const PtyReader&) = delete;

  // What was collected, without the marks of sync.
  std::string text() const;
  // Waits until the text collected holds `needle` at or after `from`; false when `limit` passes.
  bool wait_for(std::string_view needle, std::chrono::milliseconds limit, std::size_t from = 0) const;
  // Writes a mark to the terminal end and waits until it has been collected, so that everything
  // written there before has been too.
  bool sync(int terminal);

 private:
  void run();
  int master_;
  int stop_[2] = {-1, -1};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string text_;
  bool ended_ = false;
  std::thread thread_;
};

struct PtyOptions {
  std::map<std::string, std::optional<std::string>> env;  // set (value) or unset (nullopt)
  std::filesystem::path cwd;                              // empty: this process's
  unsigned rows = 24;
  unsigned columns = 80;
};

// A program on a pseudo-terminal whose terminal end only the program and its children hold: the
// master end reads end-of-file (EIO) once the last of them has closed it. The program leads a new
// session (and process group) whose controlling terminal that is, with its three standard
// streams on it. A program without a "/" is searched on the PATH of its environment.
struct PtySession {
  UniqueFd master;
  pid_t pid = -1;

  // Errors: the terminal cannot be opened, or the program cannot be started (a missing one is
  // no_such_file_or_directory).
  static std::expected<PtySession, std::error_code> start(const std::vector<std::string>& argv,
                                                          const PtyOptions& options);
};

// The processes other than the leader still running in the session that `leader` leads, as /proc
// has them (those that have ended and wait for their parent are not counted). The leader must
// not have been reaped yet: until then no other session can carry its number.
std::vector<pid_t> session_members(pid_t leader);
// Kills (SIGKILL) the session's leader and every process running in it, also those that
// started while it did so. The leader must not have been reaped yet.
void kill_session(pid_t leader);

// Sets the size of the terminal behind `master`; its program is sent SIGWINCH.
std::expected<void, std::error_code> resize_terminal(int master, unsigned rows, unsigned columns);

// A program on a pseudo-terminal of its own, as PtySession starts it. The terminal end stays open
// here too, so its settings can be read after the program has ended.
class PtyProcess {
 public:
  static std::expected<std::unique_ptr<PtyProcess>, std::error_code> spawn(const std::vector<std::string>& argv,
                                                                         const PtyOptions& options);
  ~PtyProcess();

  pid_t pid() const { return pid_; }
  const std::string& terminal_path() const { return pair_.terminal_path; }
  const PtyReader& screen() const { return *reader_; }

  // Types bytes as a person would (Ctrl+C is "\x03").
  std::expected<void, std::error_code> type(std::string_view keys);
  void signal(int sig);
  // The exit status, or 128 + the signal that ended it; none when `limit` passes first.
  std::optional<int> wait(std::chrono::milliseconds limit);

 private:
  PtyProcess() = default;
  PtyPair pair_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<int> status_;
  std::unique_ptr<PtyReader> reader_;
};

}  // namespace qv::platform
