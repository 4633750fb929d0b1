/*
 * Builds a private machine in a temporary folder and runs the real program on it. The constructor
 * fills one environment map, and both the piped run and the terminal run pass that map on, so a
 * change made through env() affects each later start. Sessions are faked by writing presence files
 * into the data folder.
 */
#include "e2e/support/computer.h"

#include <unistd.h>

#include <filesystem>

namespace qv::testing {
namespace fs = std::filesystem;

Computer::Computer() {
  fs::create_directories(dir_ / "home");
  fs::create_directories(dir_ / "bin");
  env_["HOME"] = home();
  // The test's bin folder comes first, so a program placed there is found before the system's.
  env_["PATH"] = path("bin") + ":/usr/bin:/bin";
  env_["QUILLVANE_CONFIG_DIR"] = path("config");
  env_["QUILLVANE_DATA_DIR"] = path("data");
  env_["QUILLVANE_MODEL_DIR"] = path("models");
  env_["XDG_RUNTIME_DIR"] = path("runtime");
  env_["QUILLVANE_EMBEDDINGS"] = "off";
  env_["TERM"] = "xterm-256color";
  env_["TZ"] = "UTC";
  // nullopt unsets a variable, which keeps the developer's own settings from changing paths or
  // colours.
  for (const char* unset : {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "QUILLVANE_CORTEX", "CLICOLOR_FORCE", "CLICOLOR",
                            "NO_COLOR", "CI", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "QUILLVANE_WHISPER_MODEL"}) {
    env_[unset] = std::nullopt;
  }
}

RunResult Computer::run(std::vector<std::string> args, const std::string& input) const {
  args.insert(args.begin(), quillvane_binary());
  RunOptions o;
  o.input = input;
  o.env = env_;
  // Relative arguments such as "brain" resolve inside the test's folder.
  o.cwd = dir_.path().string();
  return testing::run(args, o);
}

std::unique_ptr<platform::PtyProcess> Computer::on_terminal(std::vector<std::string> args, unsigned columns,
                                                            const std::string& cwd) const {
  args.insert(args.begin(), quillvane_binary());
  platform::PtyOptions o;
  o.env = env_;
  o.cwd = cwd.empty() ? dir_.path() : fs::path(cwd);
  o.columns = columns;
  auto process = platform::PtyProcess::spawn(args, o);
  return process ? std::move(*process) : nullptr;
}

void Computer::live_session(presence::Presence session, const std::string& name) const {
  session.pid = static_cast<std::uint32_t>(::getpid());
  session.seen = presence::now_stamp();
  fs::create_directories(dir_ / "data/run");
  (void)presence::write(dir_ / "data/run" / (name + ".json"), session);
}

std::string stty_settings(const std::string& terminal_path) {
  auto settings = run({"/bin/stty", "-F", terminal_path, "-g"});
  return settings.status == 0 ? settings.out : "stty failed: " + settings.err;
}

}  // namespace qv::testing
