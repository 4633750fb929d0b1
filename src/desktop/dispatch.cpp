/*
 * Takes each invocation from its name to its one reply. route picks a router by name, dispatch
 * finds the command and chooses the thread, and run checks state and arguments, calls the body and
 * responds. The table is built once in the constructor and only read afterwards, so tasks share it
 * without a lock; the state pointer and the arrival count are atomic.
 */
#include "desktop/dispatch.h"

#include <boost/asio/post.hpp>
#include <cstdio>
#include <cstdlib>

#include "agents/host/blocking_pool.h"
#include "base/error.h"
#include "desktop/arg_check.h"
#include "desktop/shell.h"

namespace qv::desktop {

namespace {

// The seven names the extra dispatcher serves.
bool extra_name(std::string_view name) {
  // A command of the extra router needs its name here as well as Router::extra in the table. With
  // only one of the two, dispatch finds the routers unequal and the name is answered as unknown.
  static constexpr std::string_view kNames[] = {"read_asset",       "import_asset",    "terminal_open",
                                                "dictation_stop",   "dictation_start", "dictation_status",
                                                "dictation_download"};
  for (auto n : kNames) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

std::string unknown_command(std::string_view name) { return "unknown command `" + std::string(name) + "`"; }

Dispatcher::Dispatcher(WindowShell& shell) : shell_(shell), table_(command_table(types_)) {
  // emplace below would silently keep the first of two equal names, so a duplicate stops the
  // program at start-up.
  if (auto twice = duplicate_name(table_)) {
    std::fprintf(stderr, "quillvane: the command %s is listed twice\n", twice->c_str());
    std::abort();
  }
  // The map points into table_, which must not grow or be reordered from here on.
  for (const auto& c : table_) by_name_.emplace(c.name, &c);
  host::BlockingPoolSettings pool;
  pool.kept = 2;
  pool.thread_name = "quillvane-task";
  tasks_ = std::make_unique<host::BlockingPool>(pool);
}

// Queued tasks use this object and its table, so they have to finish before the members go.
Dispatcher::~Dispatcher() { tasks_->join(); }

bool Dispatcher::route(Invocation invocation) {
  return dispatch(extra_name(invocation.command) ? Router::extra : Router::typed, invocation);
}

void Dispatcher::serve(Invocation invocation) {
  // Copied first, because the invocation is moved away before an unknown name is noticed.
  auto respond = invocation.respond;
  std::string name = invocation.command;
  if (!route(std::move(invocation))) respond(Reply::error(unknown_command(name)));
}

bool Dispatcher::dispatch(Router router, Invocation& invocation) {
  auto found = by_name_.find(invocation.command);
  if (found == by_name_.end() || found->second->router != router) return false;
  const Command& command = *found->second;
  // Numbered before the body is scheduled, so tasks that start out of order still carry the order
  // in which they came. The first is 1.
  const std::uint64_t arrival = ++arrivals_;
  if (command.runs == Runs::in_place) {
    run(command, std::move(invocation), arrival);
  } else {
    boost::asio::post(tasks_->executor(), [this, &command, arrival, claim = tasks_->claim(),
                                           invocation = std::move(invocation)]() mutable {
      run(command, std::move(invocation), arrival);
    });
  }
  return true;
}

void Dispatcher::run(const Command& command, Invocation invocation, std::uint64_t arrival) {
  const std::string& name = command.name;
  // Loaded once, so the check and the body see the same pointer. It can be null in a command that
  // doesn't take the state.
  AppState* state = state_.load();
  if (command.takes_state && !state) {
    invocation.respond(Reply::error("command " + name + ": the application isn't ready yet"));
    return;
  }
  auto args = checked_args(name, command.args, invocation.args);
  if (!args) {
    invocation.respond(Reply::error(std::move(args.error())));
    return;
  }
  Args typed(*args, &shell_);
  CommandCall call{state, shell_, typed, invocation.body, invocation.headers, arrival};
  Reply reply;
  try {
    // An exception becomes an error reply, so the page still gets its answer. respond stays
    // outside the try: a throw from it in there would lead to a second reply.
    reply = command.body(call);
  } catch (const std::exception& e) {
    reply = Reply::error(std::string("command ") + name + " failed: " + e.what());
  }
  invocation.respond(std::move(reply));
}

}  // namespace qv::desktop
