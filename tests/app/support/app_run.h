// The real quillvane_app run by the tests: its environment in a test folder, the lines its page
// reports on standard output in selftest mode (a tag, a space and JSON), keys pressed and clicks
// made in its window through xdotool, its window's place and state, and the screenshots kept as
// artefacts.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/support/gui_session.h"
#include "mcp/json_reader.h"

namespace qv::testing {

// The program under test.
std::string app_program();
// The application's environment in the test folder `dir` (cortex `dir`/Cortex), reporting on
// standard output; the tray it starts shows no overlay pill (config/tray-settings.json).
std::map<std::string, std::string> app_env(const std::filesystem::path& dir);
// Ends the application (unless `app_pid` is none, 0 or less: it ended already) and the host it
// started.
void stop_app(GuiSession& session, pid_t app_pid, const std::filesystem::path& dir);
// build/test-artefacts, made when missing.
std::filesystem::path artefacts();

// A test's page script (QUILLVANE_APP_TEST_SCRIPT) running `body` in the application's page (not
// the bridge test page), where `call(cmd, args)` invokes a command and reports its answer as a
// line "QVCALL " and {cmd, ok, value}.
std::string page_script(std::string_view body);

// What the page wrote after `tag` and a space, one entry per line.
std::vector<std::string> reports(const std::string& log, std::string_view tag);
// The whole log file as it is now.
std::string read_log(const std::filesystem::path& log);
// Waits (at most `limit`) for the `count`th report under `tag`; "(no report)" after the limit.
std::string report_after(const std::filesystem::path& log, std::string_view tag, std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(30));
// Waits (at most `limit`) for a report under `tag`, after the first `skip` of them, whose JSON
// satisfies `wanted`; that report, none after the limit.
std::optional<json::Value> wait_report(const std::filesystem::path& log, std::string_view tag,
                                       const std::function<bool(const json::Value&)>& wanted,
                                       std::chrono::milliseconds limit, std::size_t skip = 0);

// Presses `keys` (xdotool's names, "ctrl+o") in the window; xdotool's exit status.
std::optional<int> press(GuiSession& session, const std::filesystem::path& dir, const std::string& keys);
// Types `text` into the window as keystrokes.
std::optional<int> type(GuiSession& session, const std::filesystem::path& dir, const std::string& text);
// Clicks the window at (x, y) of its page.
std::optional<int> click(GuiSession& session, const std::filesystem::path& dir, int x, int y);
// The application's window (its X id, as xdotool writes it), or none when it has not shown
// within 20 s. xdotool's search gives up with an X error when a window of any program goes away
// while it walks the windows (WebKit's helper windows come and go): it is asked again.
std::optional<std::string> app_window(GuiSession& session);
// Runs xdotool's commands `then` (their window "%1") with the application's window focused
// first; xdotool's exit status (1 without the window).
std::optional<int> in_window(GuiSession& session, const std::filesystem::path& dir, std::vector<std::string> then);

// The colour of the screenshot's pixel at (x, y), as ImageMagick names it.
std::optional<std::string> pixel(GuiSession& session, const std::filesystem::path& png, int x, int y);
// How much the screenshot's pixels vary in the rectangle at (x, y) of `width` by `height`: 0 for
// one flat colour, -1 when it can't be read.
double spread(GuiSession& session, const std::filesystem::path& png, int x, int y, int width, int height);
// The screenshot's mean brightness in that rectangle, from 0 (black) to 1 (white); -1 unread.
double brightness(GuiSession& session, const std::filesystem::path& png, int x, int y, int width, int height);
// Waits (at most 20 s) until `now` holds.
bool soon(const std::function<bool()>& now);

// The number after "<name>=" on a line of `text` (xdotool's --shell output).
std::optional<int> shell_value(const std::string& text, const std::string& name);

// The application window's place on the screen and its size.
struct WindowPlace {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowPlace&) const = default;
};
std::optional<WindowPlace> window_place(GuiSession& session);
// Whether the window manager holds the application's window minimised; none without the window.
std::optional<bool> window_minimised(GuiSession& session);

}  // namespace qv::testing
