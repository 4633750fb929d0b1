// The door of every command the page invokes: the router sends read_asset, import_asset and the
// terminal and dictation commands to the extra dispatcher and every other name to the typed one;
// each checks the arguments against the command's signature (the first missing or mistyped one
// ends the command before its body runs), runs the body in place or as a task, and answers the
// invocation exactly once.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/command_table.h"

namespace qv::host {
class BlockingPool;
}

namespace qv::desktop {

class AppState;
class WindowShell;

struct Invocation {
  std::string command;
  std::string args;                  // the JSON text of the argument object ("" for none)
  std::optional<std::string> body;   // a raw request body (import_asset)
  http::Headers headers;             // the raw request's headers
  std::function<void(Reply)> respond;  // called exactly once, from any thread
};

class Dispatcher {
 public:
  explicit Dispatcher(WindowShell& shell);
  ~Dispatcher();  // waits for running tasks
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // The state every command but a few needs; until it is set they answer that the application
  // isn't ready. Set once, after start-up.
  void set_state(AppState* state) { state_.store(state); }

  // Routes by the exact name. False (and no reply) when no command has it.
  bool route(Invocation invocation);
  // route(), answering a name no command has with unknown_command().
  void serve(Invocation invocation);

  const std::vector<Command>& table() const { return table_; }

 private:
  bool dispatch(Router router, Invocation& invocation);
  void run(const Command& command, Invocation invocation, std::uint64_t arrival);

  WindowShell& shell_;
  ExportTypes types_;
  std::vector<Command> table_;
  std::map<std::string, const Command*, std::less<>> by_name_;
  std::atomic<AppState*> state_{nullptr};
  std::atomic<std::uint64_t> arrivals_{0};
  std::unique_ptr<host::BlockingPool> tasks_;
};

// The sentences of the dispatcher's own refusals.
std::string unknown_command(std::string_view name);

}  // namespace qv::desktop
