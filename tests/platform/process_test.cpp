#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "testing/temp_dir.h"

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

// Waits, with a bound, until `path` holds a line "done".
std::string wait_for_done(const std::filesystem::path& path) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    if (ss.str().find("done\n") != std::string::npos) return ss.str();
    std::this_thread::sleep_for(10ms);
  }
  return "timed out";
}

TEST(RunChild, CollectsOutputAndStatus) {
  auto r = run_child("sh", {"-c", "echo out; echo err >&2; exit 3"}, 10s);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_FALSE(r->timed_out);
}

TEST(RunChild, KillsTheGroupAtTheTimeLimit) {
  // The background sleep holds the pipes open: only killing the whole group ends the wait.
  auto r = run_child("sh", {"-c", "sleep 30 & echo started; wait"}, 300ms);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->out, "started\n");
  EXPECT_EQ(r->exit_code, -1);
}

TEST(RunChild, MissingProgramIsAnError) {
  auto r = run_child("quillvane-no-such-program", {}, 1s);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), std::errc::no_such_file_or_directory);
}

TEST(RunChild, RunsAProgramThatIsStillOpenForWritingAMomentLater) {
  // As when another process holds the descriptor of the one that wrote it until its own exec.
  qv::testing::TempDir dir;
  const auto program = dir / "fresh";
  const int fd = ::open(program.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  ASSERT_GE(fd, 0);
  const std::string text = "#!/bin/sh\necho ran\n";
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  std::thread closer([fd] {
    std::this_thread::sleep_for(200ms);
    ::close(fd);
  });
  auto r = run_child(program.string(), {}, 10s);
  closer.join();
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->out, "ran\n");
}

TEST(RunChild, InheritsNoDescriptorButTheStandardOnes) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
  ASSERT_GE(leaked, 3);
  auto r = run_child("sh", {"-c", "ls /proc/$$/fd; true"}, 10s);
  ::close(leaked);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out, "0\n1\n2\n");
}

TEST(SpawnDetached, RunsInItsOwnSessionWithStderrInTheLog) {
  testing::TempDir dir;
  auto log = open_log(dir / "host.log", LogStart::empty);
  ASSERT_TRUE(log.has_value());
  int leaked = ::open("/dev/null", O_RDONLY);
  // The shell lists its own descriptors without a pipe or a redirection, which would open some
  // while it lists them: a command of a pipeline can read them while the shell still holds the
  // pipe's end for the next one. The glob's own open folder is gone once the list is made.
  std::string script =
      "echo \"sid=$(cut -d' ' -f6 /proc/$$/stat) pid=$$\" >&2; "
      "fds=; for f in /proc/$$/fd/*; do [ -e \"$f\" ] && fds=\"$fds${f##*/} \"; done; echo \"$fds\" >&2; "
      "readlink /proc/$$/fd/0 >&2; echo to-stdout; echo done >&2";
  auto spawned = spawn_detached("/bin/sh", {"-c", script}, *log);
  ::close(leaked);
  ASSERT_TRUE(spawned.has_value()) << spawned.error().message();
  std::string text = wait_for_done(dir / "host.log");

  std::istringstream lines(text);
  std::string ids, fds, stdin_target;
  std::getline(lines, ids);
  std::getline(lines, fds);
  std::getline(lines, stdin_target);
  int sid = 0, pid = 0;
  ASSERT_EQ(std::sscanf(ids.c_str(), "sid=%d pid=%d", &sid, &pid), 2) << text;
  EXPECT_NE(sid, ::getsid(0));  // a session of its own...
  EXPECT_NE(sid, pid);          // ...that it does not lead, so it can never get a terminal
  EXPECT_EQ(fds, "0 1 2 ");
  EXPECT_EQ(stdin_target, "/dev/null");
  std::string rest;
  std::getline(lines, rest);
  EXPECT_EQ(rest, "done");  // standard output went to /dev/null, not into the log

  struct stat st{};
  ASSERT_EQ(::stat((dir / "host.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SpawnDetached, EmptyingTheLogKeepsLaterWritesAppended) {
  testing::TempDir dir;
  dir.write("host.log", "old text\n");
  {
    auto kept = open_log(dir / "host.log", LogStart::keep);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(spawn_detached("/bin/sh", {"-c", "echo done >&2"}, *kept));
    EXPECT_EQ(wait_for_done(dir / "host.log"), "old text\ndone\n");
  }
  auto emptied = open_log(dir / "host.log", LogStart::empty);
  ASSERT_TRUE(emptied);
  ASSERT_TRUE(spawn_detached("/bin/sh", {"-c", "echo done >&2"}, *emptied));
  EXPECT_EQ(wait_for_done(dir / "host.log"), "done\n");
}

TEST(SpawnDetached, ReportsAProgramThatCannotStart) {
  testing::TempDir dir;
  auto log = open_log(dir / "host.log", LogStart::empty);
  ASSERT_TRUE(log);
  auto r = spawn_detached(dir / "missing", {"mcp", "host"}, *log);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), std::errc::no_such_file_or_directory);
}

TEST(SpawnDetached, NeverRunsAProgramOfTheWorkingFolder) {
  testing::TempDir dir;
  dir.write("quillvane", "#!/bin/sh\n");  // would start: execv takes it from the working folder
  ::chmod((dir / "quillvane").c_str(), 0755);
  auto log = open_log(dir / "host.log", LogStart::empty);
  ASSERT_TRUE(log);
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto bare = spawn_detached("quillvane", {"mcp", "host"}, *log);
  auto dotted = spawn_detached("./quillvane", {"mcp", "host"}, *log);
  std::filesystem::current_path(before);
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error(), std::errc::invalid_argument);
  ASSERT_FALSE(dotted.has_value());
  EXPECT_EQ(dotted.error(), std::errc::invalid_argument);
}

TEST(PidAlive, TellsLiveFromGone) {
  EXPECT_TRUE(pid_alive(::getpid()));
  EXPECT_FALSE(pid_alive(0));
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(pid_alive(child));
}

}  // namespace
}  // namespace qv::platform
