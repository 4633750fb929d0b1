/*
 * Checks installing the program into a bin folder, finding a newer installed copy and putting that
 * folder on the user's PATH. The install tests compare inode numbers to tell a replaced file from
 * a rewritten one, and list the folder to see which leftovers went. One test holds a copy halfway
 * by feeding it from a named pipe, and starts a child process in the meantime. The PATH tests
 * change HOME and PATH for a limited scope, so the real profile isn't touched.
 */
#include "agents/update/install.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/process.h"
#include "testing/release_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace qv::install {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted to be comparable.
  std::sort(out.begin(), out.end());
  return out;
}

// Uses lstat, so a symbolic link gives its own inode and not its target's. A missing file gives 0.
ino_t inode(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(Install, PutsTheProgramAndItsShortNameInPlaceByRenameAndClearsLeftovers) {
  TempDir dir;
  const fs::path bin = dir / "bin";
  testing::write_fake_program(dir / "new/quillvane", "0.9.1");
  dir.write("bin/quillvane", "old program");
  dir.write("bin/qil", "older short name");
  dir.write("bin/quillvane-mcp", "the earlier name");
  dir.write("bin/quillvane.old-12", "moved aside long ago");
  // The suffix is a process id. Linux ids stay below 4194304, so no running process can have this
  // one and the file counts as abandoned.
  dir.write("bin/qil.partial-99999999", "a partial copy of an install that ended");
  dir.write("bin/quillvane-tray", "the desktop app's tray");
  // A partial copy of an install that still runs (this test's parent process) stays.
  const std::string live = "quillvane.partial-" + std::to_string(::getppid());
  dir.write("bin/" + live, "being written");
  const ino_t old = inode(bin / "quillvane");

  auto installed = install_copy(dir / "new/quillvane", bin);
  ASSERT_TRUE(installed.has_value()) << installed.error().message;
  EXPECT_EQ(*installed, bin / "quillvane");
  // The earlier name, the file moved aside and the abandoned partial copy are gone; the tray
  // program and the running install's partial copy remain.
  EXPECT_EQ(names(bin), (std::vector<std::string>{"qil", "quillvane", "quillvane-tray", live}));
  EXPECT_EQ(dir.read("bin/quillvane"), dir.read("new/quillvane"));
  // A new inode shows that the file was replaced, not written over, so a process still running the
  // old program keeps its file.
  EXPECT_NE(inode(bin / "quillvane"), old);
  // Equal inodes under lstat mean that the short name is a hard link, not a symbolic one.
  EXPECT_EQ(inode(bin / "qil"), inode(bin / "quillvane"));
  EXPECT_EQ(fs::status(bin / "quillvane").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  // From the installed copy itself: nothing is copied, the link stays.
  const ino_t now = inode(bin / "quillvane");
  ASSERT_TRUE(install_copy(bin / "quillvane", bin).has_value());
  EXPECT_EQ(inode(bin / "quillvane"), now);
  EXPECT_EQ(inode(bin / "qil"), now);
  // Either name of the installed program leads to the full one; a program outside the folder gives
  // nothing.
  EXPECT_EQ(installed_path(bin / "qil", bin), bin / "quillvane");
  EXPECT_EQ(installed_path(dir / "new/quillvane", bin), std::nullopt);
}

TEST(Install, AFailedCopyLeavesTheInstalledProgram) {
  TempDir dir;
  dir.write("bin/quillvane", "old program");
  auto installed = install_copy(dir / "missing", dir / "bin");
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(dir.read("bin/quillvane"), "old program");
  // The failed install leaves no partial file behind either.
  EXPECT_EQ(names(dir / "bin"), std::vector<std::string>{"quillvane"});
}

// A program started while the copy is written (the desktop application's web view starts its
// processes as it installs) gets no descriptor of it: else running the installed program fails
// with "Text file busy" for as long as that program lives.
TEST(Install, AProgramStartedDuringTheCopyHoldsNoDescriptorOfIt) {
  TempDir dir;
  // A pipe as the source keeps the copy waiting for bytes until the test supplies them.
  ASSERT_EQ(::mkfifo((dir / "source").c_str(), 0600), 0);
  std::expected<fs::path, IoError> installed = std::unexpected(IoError{});
  std::thread copy([&] { installed = install_copy(dir / "source", dir / "bin"); });
  // Once the copy reads its source, writing to it lets the copy on; the end of it ends the copy.
  int writer = -1;
  for (int i = 0; i < 3000 && writer < 0; ++i) {
    // Opening a pipe for writing without blocking fails until someone has it open for reading, so
    // success means that the copy has reached its source. The loop gives up after about 30
    // seconds. O_CLOEXEC keeps this descriptor out of the child started below.
    writer = ::open((dir / "source").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Cleans up when an ASSERT returns early. The writer is closed first, which ends the copy's
  // input; joining before that could wait forever, and destroying a thread that is still joinable
  // would terminate the test program.
  struct Finish {
    int& fd;
    std::thread& t;
    ~Finish() {
      if (fd >= 0) ::close(fd);
      if (t.joinable()) t.join();
    }
  } finish{writer, copy};
  ASSERT_GE(writer, 0) << "the copy never read its source";
  // The copy waits for the source's bytes with its partial file open.
  fs::path partial;
  for (int i = 0; i < 3000 && partial.empty(); ++i) {
    for (const auto& name : names(dir / "bin")) {
      if (name.starts_with("quillvane.partial-")) partial = dir / "bin" / name;
    }
    if (partial.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(partial.empty());
  // $$ is the shell's own process id, so this lists the descriptors that the shell holds. One
  // inherited from the copy would show the partial file's name.
  auto child = platform::run_child("sh", {"-c", "ls -l /proc/$$/fd"}, std::chrono::seconds(30));
  ASSERT_TRUE(child) << child.error().message();
  EXPECT_EQ(child->out.find("partial"), std::string::npos) << child->out;
  ASSERT_EQ(::write(writer, "#!/bin/sh\n", 10), 10);
  ::close(writer);
  // Keeps Finish from closing the number a second time, when it may already belong to another
  // file.
  writer = -1;
  // The thread assigns installed, so it may only be read after the join.
  copy.join();
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(dir.read("bin/quillvane"), "#!/bin/sh\n");
}

TEST(Install, OnlyANewerInstalledCopyIsReported) {
  TempDir dir;
  testing::write_fake_program(dir / "me", "0.9.1");
  // The asking program is version 0.9.1, so only 0.9.2 is reported; an equal, older or missing
  // copy gives nothing.
  struct Case {
    std::optional<std::string> installed;
    std::optional<std::string> newer;
  } cases[] = {{"0.9.2", "0.9.2"}, {"0.9.1", std::nullopt}, {"0.8.0", std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    fs::remove_all(dir / "bin");
    if (c.installed) testing::write_fake_program(dir / "bin/quillvane", *c.installed);
    EXPECT_EQ(installed_program(dir / "me", dir / "bin"), c.newer) << c.installed.value_or("none");
  }
  EXPECT_EQ(installed_program(dir / "bin/quillvane", dir / "bin"), std::nullopt);  // itself
}

TEST(Install, PathIsOneMarkedProfileLineOrLinksInLocalBin) {
  TempDir dir;
  const fs::path home = dir / "home";
  // The quote in the folder's name tests the shell quoting of the profile line.
  const fs::path bin = dir / "data's/bin";
  // The profile ends without a newline, so one has to be added first, or the new line would be
  // joined to "vi".
  dir.write("home/.profile", "# the user's own\nexport EDITOR=vi");
  {
    ScopedEnv env({{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}});
    ASSERT_TRUE(add_to_user_path(bin / "quillvane").has_value());
    // The second call must find the marked line and not add another.
    ASSERT_TRUE(add_to_user_path(bin / "quillvane").has_value());
  }
  // Inside single quotes a quote is written as '\'': close, an escaped quote, open again. $PATH
  // stays in double quotes so that the shell expands it.
  const std::string line = "export PATH='" + dir.path().string() + "/data'\\''s/bin':\"$PATH\"  # added by quillvane install";
  EXPECT_EQ(profile_line(bin), line);
  EXPECT_EQ(dir.read("home/.profile"), "# the user's own\nexport EDITOR=vi\n" + line + "\n");

  // Another bin folder replaces the line rather than adding one.
  {
    ScopedEnv env({{"HOME", home.string()}, {"PATH", "/usr/bin"}});
    ASSERT_TRUE(add_to_user_path(dir / "other/quillvane").has_value());
  }
  EXPECT_EQ(dir.read("home/.profile"), "# the user's own\nexport EDITOR=vi\n" + profile_line(dir / "other") + "\n");

  // Already on PATH: nothing is touched.
  {
    // The trailing slash must not hide the match with the bin folder.
    ScopedEnv env({{"HOME", (dir / "elsewhere").string()}, {"PATH", "/usr/bin:" + bin.string() + "/"}});
    ASSERT_TRUE(add_to_user_path(bin / "quillvane").has_value());
  }
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));

  // ~/.local/bin on PATH: links there, and no profile line.
  {
    ScopedEnv env({{"HOME", (dir / "linked").string()}, {"PATH", (dir / "linked/.local/bin").string() + ":/usr/bin"}});
    ASSERT_TRUE(add_to_user_path(bin / "quillvane").has_value());
    ASSERT_TRUE(add_to_user_path(bin / "quillvane").has_value());
  }
  EXPECT_EQ(fs::read_symlink(dir / "linked/.local/bin/quillvane"), bin / "quillvane");
  // Neither program exists in this test: read_symlink returns the link's text without following
  // it.
  EXPECT_EQ(fs::read_symlink(dir / "linked/.local/bin/qil"), bin / "qil");
  EXPECT_EQ(names(dir / "linked/.local/bin"), (std::vector<std::string>{"qil", "quillvane"}));
  EXPECT_FALSE(fs::exists(dir / "linked/.profile"));
}

}  // namespace
}  // namespace qv::install
