// The tray's commands: the nineteen names its pages invoke, each with its arguments as the pages
// send them (checked before the body runs, as the desktop application's are), what it is given
// (the tray, the calling window, the program's windows and actions), and whether it runs inside
// the handler or as a task (the note operations and the dictation start and download, which wait
// on the host, the microphone or the network).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/command.h"
#include "desktop/shell.h"
#include "desktop/type_export.h"
#include "tray/tray.h"

namespace qv::host {
class BlockingPool;
}

namespace qv::tray {

// What the commands need of the program around them: its windows and its actions. The GTK
// program implements it; tests fake it.
class TrayProgram {
 public:
  virtual ~TrayProgram() = default;
  // One of "open", "quit", "quick", "overlay"; anything else does nothing.
  virtual void act(std::string_view action) = 0;
  // Hides the window; a failure is ignored. Hiding the quick window stops a dictation.
  virtual void hide(std::string_view window) = 0;
  // Sizes the window (physical pixels) and places it; the shell's error text otherwise.
  virtual std::expected<void, std::string> fit_menu(std::string_view window, std::uint32_t width, std::uint32_t height) = 0;
  virtual std::expected<void, std::string> fit_pill(std::string_view window, std::uint32_t width, std::uint32_t height) = 0;
  // Opens the quick note window on a thread of its own.
  virtual void spawn_quick() = 0;
  // A recording started or ended (Tray::microphone_open tells whether any is open now): the pill
  // shows while one is. From any thread.
  virtual void microphone_changed() = 0;
};

// One invocation from a page: the command, its arguments' JSON text, the calling window's label
// and its shell (channels, events), and the answer, given exactly once from any thread.
struct TrayInvocation {
  std::string command;
  std::string args;
  std::string window;
  desktop::WindowShell* shell = nullptr;
  std::function<void(desktop::Reply)> respond;
};

struct TrayCall {
  Tray& tray;
  TrayProgram& program;
  const TrayInvocation& invocation;
  const desktop::Args& args;
};

struct TrayCommand {
  std::string name;
  std::vector<std::pair<std::string, desktop::TypeExpr>> args;  // snake case; sent in camel case
  bool task = false;
  std::function<desktop::Reply(const TrayCall&)> body;
};

// The nineteen commands.
const std::vector<TrayCommand>& tray_commands();

class TrayDispatcher {
 public:
  TrayDispatcher(Tray& tray, TrayProgram& program);
  ~TrayDispatcher();  // waits for running tasks
  TrayDispatcher(const TrayDispatcher&) = delete;
  TrayDispatcher& operator=(const TrayDispatcher&) = delete;

  // Runs the command of that exact name (in place, or as a task); false, with no answer, when
  // there is none, so that the shell answers for a command that does not exist.
  bool serve(TrayInvocation invocation);

 private:
  void run(const TrayCommand& command, const TrayInvocation& invocation);

  Tray& tray_;
  TrayProgram& program_;
  std::unique_ptr<host::BlockingPool> tasks_;
};

}  // namespace qv::tray
