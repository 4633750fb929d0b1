// The desktop command layer over a shared host in this process whose engines answer `info`, and
// whose `info` for the cortexes a test names waits at a gate until the test opens it: a command
// that asks the host can be kept in flight for exactly as long as a test needs. Folders of its
// own (home, configuration, data, the default cortex "Default") in a temporary folder, the
// application state made by the real start-up, and a dispatcher over a recording window shell.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "agents/host/server.h"
#include "desktop/app_state.h"
#include "desktop/dispatch.h"
#include "desktop/support/command_env.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace qv::testing {

// Calls that pass() wait until release(); a test can wait until some are inside.
class HostGate {
 public:
  void pass();
  void release();
  // Waits until `count` calls are waiting inside; false after 30 s.
  bool wait_inside(int count);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int inside_ = 0;
};

class HeldHost {
 public:
  // `held`: the names of the cortex folders whose `info` waits at the gate.
  explicit HeldHost(std::set<std::string> held);
  ~HeldHost();

  // Hands one invocation to the dispatcher, as the window's delivery thread does: a task
  // command returns at once; the reply comes through the future.
  std::future<desktop::Reply> send(const std::string& command, const std::string& args = "");

  const std::filesystem::path& root() const { return dir_.path(); }
  HostGate& gate() { return *gate_; }
  desktop::AppState& state() { return *state_; }
  RecordingShell& shell() { return shell_; }
  // Publishes changes of `cortex` until the follower turns one into cortex-changed: true when it
  // follows that cortex (false after about 30 s).
  bool followed(const std::filesystem::path& cortex);

 private:
  TempDir dir_;
  ScopedEnv env_;
  std::shared_ptr<HostGate> gate_ = std::make_shared<HostGate>();
  std::shared_ptr<std::mutex> publishers_mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::map<std::string, host::ChangePublisher>> publishers_ =
      std::make_shared<std::map<std::string, host::ChangePublisher>>();
  std::optional<host::RunningHost> host_;
  RecordingShell shell_;
  std::unique_ptr<desktop::AppState> state_;
  std::unique_ptr<desktop::Dispatcher> dispatcher_;
};

}  // namespace qv::testing
