/*
 * Writes a PulseAudio configuration, starts the daemon on it in the foreground and polls its
 * socket until a connection succeeds. The daemon's environment is in place just for the start,
 * while PULSE_SERVER stays set for the life of the object, which is how paplay finds the daemon.
 * Destruction takes the variable back first, then ends the daemon and waits for it.
 */
#include "dictation/support/sound_server.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace qv::testing {

namespace {

bool answers(const std::filesystem::path& socket_path) {
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies one byte less than the field holds, so the zeroed address keeps its terminator.
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

SoundServer::SoundServer(const std::filesystem::path& folder) : folder_(folder) {
  std::filesystem::create_directories(folder_ / "run");
  const auto socket_path = folder_ / "native";
  std::ofstream(folder_ / "server.pa") << "load-module module-null-sink sink_name=dictation rate=48000 channels=2\n"
                                       << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                       << socket_path.string() << "\n"
                                       << "set-default-source dictation.monitor\n";
  {
    // The daemon keeps its state in its own folder, never in the user's.
    ScopedEnv daemon_env({{"HOME", folder_.string()},
                          {"XDG_RUNTIME_DIR", folder_.string()},
                          {"XDG_CONFIG_HOME", folder_.string()},
                          {"PULSE_RUNTIME_PATH", (folder_ / "run").string()},
                          {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
    auto started = platform::PipedChild::start(
        "pulseaudio", {"-n", "-F", (folder_ / "server.pa").string(), "--daemonize=no", "--exit-idle-time=-1",
                       "--disallow-exit", "--use-pid-file=no", "--log-level=error",
                       "--log-target=file:" + (folder_ / "server.log").string()});
    // Leaves ready_ false, daemon_ empty and PULSE_SERVER untouched.
    if (!started) return;
    daemon_.emplace(std::move(*started));
  }
  daemon_->input.reset();
  // 400 tries 50 ms apart make the 20 s; a successful try ends the loop without sleeping.
  for (int i = 0; i < 400 && !ready_; ++i) {
    ready_ = answers(socket_path);
    if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Set even when the daemon never answered, so a caller has to check ready() before it plays or
  // records.
  env_ = std::make_unique<ScopedEnv>(
      std::initializer_list<std::pair<const std::string, std::optional<std::string>>>{
          {"PULSE_SERVER", "unix:" + socket_path.string()}});
}

SoundServer::~SoundServer() {
  env_.reset();
  // Empty when the daemon couldn't be started.
  if (daemon_) {
    daemon_->signal_group(SIGTERM);
    (void)daemon_->wait();
  }
}

bool SoundServer::play(const std::filesystem::path& wav) {
  // Playing takes as long as the sound lasts, so a file longer than the 120 s limit counts as
  // failed.
  auto played = platform::run_child("paplay", {"--device=dictation", wav.string()}, std::chrono::seconds(120));
  return played && !played->timed_out && played->exit_code == 0;
}

}  // namespace qv::testing
