/*
 * Drives the running application from outside and reads back what its page reports. Input goes in
 * through xdotool: in_window finds the window, focuses it and runs the given words, and press,
 * type and click are thin calls over it. Answers come back through the log file as tagged lines,
 * and report_after and wait_report read the whole log again on each round until a report fits or
 * the limit passes. The commands that measure windows and screenshots run inside the GuiSession,
 * which hands back their output as text.
 */
#include "app/support/app_run.h"

#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "testing/hosts.h"

namespace qv::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string app_program() { return std::string(QV_BINARY_DIR) + "/quillvane_app"; }

std::map<std::string, std::string> app_env(const fs::path& dir) {
  // The application starts the real tray beside it: its overlay pill stays off, so that it never
  // stands over the window under test.
  if (!fs::exists(dir / "config/tray-settings.json")) {
    // Settings already in the folder are left alone, so a test can write its own before asking for
    // the environment.
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config/tray-settings.json") << "{\n  \"overlay\": false\n}";
  }
  // HOME is the folder where GuiSession keeps its keyring's home only when the session was made on
  // `dir`/session, as the update test does.
  return {
      {"HOME", (dir / "session/home").string()},
      {"QUILLVANE_CONFIG_DIR", (dir / "config").string()},
      {"QUILLVANE_DATA_DIR", (dir / "data").string()},
      {"QUILLVANE_CORTEX", (dir / "Cortex").string()},
      {"QUILLVANE_EMBEDDINGS", "off"},
      {"QUILLVANE_NO_UPDATE_CHECK", "1"},
      {"QUILLVANE_APP_SELFTEST", "1"},
  };
}

// A pid of 0 or less skips only the signal and the wait; the hosts using this data folder are
// ended in either case. The wait's result isn't looked at, so an application still running after
// 10 s doesn't stop the cleanup.
void stop_app(GuiSession& session, pid_t app_pid, const fs::path& dir) {
  if (app_pid > 0) {
    ::kill(app_pid, SIGTERM);
    session.wait(app_pid, 10s);
  }
  end_hosts_of(dir / "data");
}

// The body is pasted into the same function as `call`, so it sees that name. A command that fails
// doesn't throw into the body: it becomes a line with ok false, and the steps after it still run.
// JSON.stringify escapes line breaks, which keeps each answer on the one line that reports()
// expects.
std::string page_script(std::string_view body) {
  return R"js((() => {
  if (location.pathname.startsWith("/__test/")) return;
  const call = async (cmd, args) => {
    let line;
    try {
      line = { cmd, ok: true, value: await window.__QUILLVANE__.invoke(cmd, args) };
    } catch (e) {
      line = { cmd, ok: false, value: String(e) };
    }
    console.log("QVCALL " + JSON.stringify(line));
  };
)js" + std::string(body) + "\n})();\n";
}

fs::path artefacts() {
  fs::path folder = fs::path(QV_BINARY_DIR) / "test-artefacts";
  fs::create_directories(folder);
  return folder;
}

std::vector<std::string> reports(const std::string& log, std::string_view tag) {
  std::vector<std::string> out;
  std::istringstream lines(log);
  // The marker may stand anywhere in the line, and what comes before it is dropped: with the tag
  // QVCALL, the line `x QVCALL {"ok":true}` gives `{"ok":true}`.
  std::string marker = std::string(tag) + " ";
  for (std::string line; std::getline(lines, line);) {
    if (auto at = line.find(marker); at != std::string::npos) out.push_back(line.substr(at + marker.size()));
  }
  return out;
}

std::string read_log(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string report_after(const fs::path& log, std::string_view tag, std::size_t count, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto seen = reports(read_log(log), tag);
    // Counted from 1, so a count of 2 returns seen[1]; a count of 0 must not be passed, as it
    // would index before the first entry.
    if (seen.size() >= count) return seen[count - 1];
    if (std::chrono::steady_clock::now() >= until) return "(no report)";
    std::this_thread::sleep_for(100ms);
  }
}

std::optional<json::Value> wait_report(const fs::path& log, std::string_view tag,
                                       const std::function<bool(const json::Value&)>& wanted,
                                       std::chrono::milliseconds limit, std::size_t skip) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto seen = reports(read_log(log), tag);
    for (std::size_t i = skip; i < seen.size(); ++i) {
      // A report that doesn't parse, such as an object caught half written, is passed over and
      // looked at again in the next round.
      auto v = json::parse(seen[i]);
      if (v && wanted(*v)) return *v;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(100ms);
  }
}

std::optional<std::string> app_window(GuiSession& session) {
  std::optional<std::string> found;
  soon([&] {
    auto ids = session.output({"xdotool", "search", "--name", "^Quillvane$"});
    // The search prints one id per line and the first is taken: "123\n456\n" gives "123".
    if (ids && !ids->empty()) found = ids->substr(0, ids->find('\n'));
    return found.has_value();
  });
  return found;
}

std::optional<int> in_window(GuiSession& session, const fs::path& dir, std::vector<std::string> then) {
  // Looked up first, on its own: a search that X failed is asked again, and the keys or clicks
  // that follow are sent once.
  auto id = app_window(session);
  if (!id) return 1;
  std::vector<std::string> argv{"xdotool", "windowfocus", "--sync", *id};
  // Only a word that is exactly "%1" becomes the window's id; one that merely contains it is
  // passed on unchanged.
  for (auto& word : then) argv.push_back(word == "%1" ? *id : word);
  pid_t xdotool = session.start(argv, {}, dir / "xdotool.log");
  return session.wait(xdotool, 60s);
}

std::optional<std::string> pixel(GuiSession& session, const fs::path& png, int x, int y) {
  return session.output(
      {"convert", png.string(), "-format", "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]", "info:"});
}

namespace {

// ImageMagick's `measure` (an fx expression) over the screenshot's rectangle; -1 when unread.
double measure_in(GuiSession& session, const fs::path& png, int x, int y, int width, int height,
                  const std::string& measure) {
  auto out = session.output({"convert", png.string(), "-crop",
                             std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
                                 std::to_string(y),
                             "-format", "%[fx:" + measure + "]", "info:"});
  // Neither a mean nor a standard deviation is ever negative, so -1 can't be mistaken for a
  // measurement.
  return out ? std::stod(*out) : -1;
}

}  // namespace

double spread(GuiSession& session, const fs::path& png, int x, int y, int width, int height) {
  return measure_in(session, png, x, y, width, height, "standard_deviation");
}

double brightness(GuiSession& session, const fs::path& png, int x, int y, int width, int height) {
  return measure_in(session, png, x, y, width, height, "mean");
}

bool soon(const std::function<bool()>& now) {
  auto until = std::chrono::steady_clock::now() + 20s;
  // The condition is tried before the clock, so one that already holds returns without sleeping.
  // The limit is looked at only between tries, so a slow condition can run past the 20 s.
  while (!now()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::optional<int> shell_value(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The name has to start the line and be followed by "=": for "X", the line "X=-5" gives -5,
    // while "WIDTH=800" is passed over.
    if (line.starts_with(name + "=")) return std::stoi(line.substr(name.size() + 1));
  }
  return std::nullopt;
}

std::optional<WindowPlace> window_place(GuiSession& session) {
  auto id = app_window(session);
  if (!id) return std::nullopt;
  auto text = session.output({"xdotool", "getwindowgeometry", "--shell", *id});
  if (!text) return std::nullopt;
  auto x = shell_value(*text, "X"), y = shell_value(*text, "Y");
  auto width = shell_value(*text, "WIDTH"), height = shell_value(*text, "HEIGHT");
  if (!x || !y || !width || !height) return std::nullopt;
  return WindowPlace{*x, *y, *width, *height};
}

std::optional<bool> window_minimised(GuiSession& session) {
  auto id = app_window(session);
  if (!id) return std::nullopt;
  auto state = session.output({"xprop", "-id", *id, "WM_STATE"});
  if (!state) return std::nullopt;
  // Any other state, or a window without this property, reads as not minimised.
  return state->find("window state: Iconic") != std::string::npos;
}

std::optional<int> press(GuiSession& session, const fs::path& dir, const std::string& keys) {
  return in_window(session, dir, {"key", keys});
}

std::optional<int> type(GuiSession& session, const fs::path& dir, const std::string& text) {
  return in_window(session, dir, {"type", "--delay", "40", text});
}

std::optional<int> click(GuiSession& session, const fs::path& dir, int x, int y) {
  return in_window(session, dir, {"mousemove", "--window", "%1", std::to_string(x), std::to_string(y), "click", "1"});
}

}  // namespace qv::testing
