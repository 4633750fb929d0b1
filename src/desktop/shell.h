// What the window shell gives the command layer: the page's channels, application events to
// every window, and the folder picker. The GTK program implements it over its web view; tests
// implement it with recorders, so the command layer runs without a window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv::desktop {

// One channel the page created and passed as a command argument. Messages reach the page in
// the order they are sent; usable from any thread, also after the command replied.
class Channel {
 public:
  virtual ~Channel() = default;
  // Sends one message, the JSON text of one value. False when the page is gone.
  virtual bool send(std::string json_text) = 0;
  // Sends raw bytes (terminal output).
  virtual bool send_bytes(std::string bytes) = 0;
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;
  // The channel the page numbered `id`.
  virtual std::shared_ptr<Channel> channel(std::uint64_t id) = 0;
  // Emits an application event with its JSON payload to every window; from any thread.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // The system's folder picker with `title`, starting in `start`; blocks until the user chose
  // (the folder) or cancelled (none). Never called on the thread that runs the window.
  virtual std::optional<std::filesystem::path> pick_folder(std::string_view title,
                                                           const std::filesystem::path& start) = 0;
  // Ends the application and starts `program` in its place, with the arguments this one was
  // started with (an installed update); returns at once, from any thread.
  virtual void restart(const std::filesystem::path& program) = 0;
};

}  // namespace qv::desktop
