// `quillvane install` and `quillvane update` run for real against a loopback release server
// whose releases are signed with the test key. The update tests use the build of the program
// that trusts that key (release-test/quillvane); everything else is this build's own program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "e2e/support/run.h"
#include "e2e/support/serve_session.h"
#include "platform/process.h"
#include "testing/release_server.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string release_test_binary() { return std::string(QV_BINARY_DIR) + "/release-test/quillvane"; }

// One test's own world: home, config and data folders under a temporary directory, and a release
// server whose site lies in the same directory. Programs started through it get these places from
// env(), so two tests don't share an installed copy or a recorded check.
class Box {
 public:
  // The server is given the path before the folder exists; the body creates it, in time for the
  // first publish or request.
  Box() : server_(dir_ / "site") { fs::create_directories(dir_ / "site"); }

  const TempDir& dir() const { return dir_; }
  ReleaseServer& server() { return server_; }
  fs::path data() const { return dir_ / "data"; }
  fs::path bin() const { return dir_ / "data/bin"; }

  // Output is compared to the letter, so NO_COLOR is set and CLICOLOR_FORCE carries no value. PATH
  // holds only the system folders: the box's bin folder isn't on it, which gives a plain install a
  // PATH line to write.
  std::map<std::string, std::optional<std::string>> env() const {
    return {{"HOME", (dir_ / "home").string()},
            {"QUILLVANE_CONFIG_DIR", (dir_ / "config").string()},
            {"QUILLVANE_DATA_DIR", data().string()},
            {"QUILLVANE_DOWNLOAD_BASE", server_.base()},
            {"QUILLVANE_EMBEDDINGS", "off"},
            {"QUILLVANE_HOST_IDLE_AFTER", "5"},
            {"PATH", "/usr/bin:/bin"},
            {"NO_COLOR", "1"},
            {"CLICOLOR_FORCE", std::nullopt}};
  }

  // Takes args by value because the program's path is put in front of them, as the command line's
  // first word. The 60 s limit is there for a program that hangs.
  RunResult run_program(const std::string& program, std::vector<std::string> args) const {
    RunOptions options;
    options.env = env();
    options.limit = 60s;
    args.insert(args.begin(), program);
    return run(args, options);
  }
  RunResult quillvane(std::vector<std::string> args) const { return run_program(release_test_binary(), std::move(args)); }

  // What the bin folder holds: each name with its content's inode, so that any change shows.
  std::map<std::string, ino_t> bin_state() const {
    // A file swapped in by a rename has another inode even if its name and bytes are the same, so
    // comparing two of these maps shows the swap.
    std::map<std::string, ino_t> state;
    std::error_code ec;
    // With the error code a missing bin folder gives an empty map instead of an exception.
    for (const auto& e : fs::directory_iterator(bin(), ec)) {
      // lstat looks at the entry itself: a symbolic link counts with its own inode, not its
      // target's.
      struct stat st {};
      ::lstat(e.path().c_str(), &st);
      state[e.path().filename().string()] = st.st_ino;
    }
    return state;
  }

  // Returns the whole output, line end included, as in "quillvane 0.9.1\n". The exit status isn't
  // looked at; a program that fails shows up as text that doesn't match.
  std::string version_of(const fs::path& program) const {
    auto said = run_program(program.string(), {"--version"});
    return said.out;
  }

 private:
  // Must stay above server_, whose initializer uses it. Members are destroyed in reverse, so the
  // server is gone before the folder it serves from.
  TempDir dir_;
  ReleaseServer server_;
};

// True when no folder called update-something is left in `data`, also when `data` itself doesn't
// exist. The is_directory test matters: the record update-check.json starts with the same prefix
// and may stay.
bool no_working_folder(const fs::path& data) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(data, ec))
    if (e.is_directory() && e.path().filename().string().starts_with("update-")) return false;
  return true;
}

// Follows the recorded check through four states: a newer release, the same version, a version
// typed by the user, and a bin folder the desktop app looks after.
TEST(UpdateCommand, CheckSaysWhatTheServerKnowsAsTextAndJson) {
  Box box;
  publish(box.server().root(), {.version = "0.9.2"});
  auto text = box.quillvane({"update", "--check"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "quillvane 0.9.2 is available (this is 0.9.1): run quillvane update\n");
  auto json = box.quillvane({"update", "--check", "--json"});
  EXPECT_EQ(json.out, "{\n  \"current\": \"0.9.1\",\n  \"latest\": \"0.9.2\",\n  \"update_available\": true\n}\n");
  EXPECT_NE(box.dir().read("data/update-check.json").find("\"latest\": \"0.9.2\""), std::string::npos);

  // Only the manifest changes, with no 0.9.1 release on the site, so the check has to get by on
  // latest.json alone.
  box.dir().write("site/latest.json", R"({"version": "0.9.1"})");
  EXPECT_EQ(box.quillvane({"update", "--check"}).out, "quillvane 0.9.1 is the latest.\n");
  EXPECT_EQ(box.quillvane({"update", "--check", "--json"}).out,
            "{\n  \"current\": \"0.9.1\",\n  \"latest\": \"0.9.1\",\n  \"update_available\": false\n}\n");

  // A typed version is answered without asking, and never recorded as the server's latest.
  const auto asked = box.server().requests().size();
  // The leading v is accepted and dropped in the answer: v1.2.3 is reported as 1.2.3.
  EXPECT_EQ(box.quillvane({"update", "--check", "v1.2.3"}).out,
            "quillvane 1.2.3 is available (this is 0.9.1): run quillvane update\n");
  EXPECT_EQ(box.server().requests().size(), asked);
  // The record still holds 0.9.1 from the last real answer; had the typed version been stored,
  // 1.2.3 would be here.
  EXPECT_NE(box.dir().read("data/update-check.json").find("\"latest\": \"0.9.1\""), std::string::npos);

  struct Refusal {
    std::vector<std::string> args;
    std::string err;
  } refusals[] = {
      {{"update", "--json"}, "Error: --json goes with --check\n"},
      {{"update", "--rollback", "--json"}, "Error: --json goes with --check\n"},
      {{"update", "1.2"}, "Error: 1.2 isn't a version, like 0.9.1\n"},
  };
  // These are refused for their arguments alone, with status 1 and one line on stderr.
  for (const auto& r : refusals) {
    auto refused = box.quillvane(r.args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, r.err);
  }

  // The desktop app looks after a bin folder that holds its tray program: checking still works,
  // installing needs --force.
  write_fake_program(box.bin() / "quillvane-tray", "0.9.1");
  EXPECT_EQ(box.quillvane({"update", "--check"}).status, 0);
  // The same command without --check is refused now: the tray program written above is what marks
  // the folder as the app's.
  auto managed = box.quillvane({"update"});
  EXPECT_EQ(managed.err,
            "Error: the Quillvane desktop app installed this quillvane and updates it: update Quillvane in the app. "
            "quillvane update --force updates this copy anyway.\n");
}

// The whole round trip in one box: install 0.9.1, update to 0.9.2, find nothing more to do, roll
// back. Each step starts from the files the one before left, so their order can't change.
TEST(UpdateCommand, InstallsANewerReleaseKeepsThePreviousCopyAndRollsBack) {
  Box box;
  ASSERT_EQ(box.quillvane({"install", "--no-path"}).status, 0);
  publish(box.server().root(), {.version = "0.9.2"});

  auto updated = box.quillvane({"update"});
  ASSERT_EQ(updated.status, 0) << updated.err;
  EXPECT_EQ(updated.out, "Updated: quillvane 0.9.1 \u2192 0.9.2.\n");
  EXPECT_EQ(updated.err, "Downloading quillvane 0.9.2\n");
  EXPECT_EQ(box.version_of(box.bin() / "quillvane"), "quillvane 0.9.2\n");
  // Replacing quillvane alone would leave a hard-linked qil on the old file. Equivalence asks that
  // both names lead to one file, whichever kind of link is used.
  EXPECT_TRUE(fs::equivalent(box.bin() / "quillvane", box.bin() / "qil"));
  EXPECT_EQ(box.version_of(box.data() / "previous/quillvane"), "quillvane 0.9.1\n");
  EXPECT_TRUE(no_working_folder(box.data()));

  // The program started here is still the 0.9.1 test build, not the copy in the bin folder. That
  // it finds nothing to update shows that the installed copy's version, 0.9.2, is the one
  // compared.
  EXPECT_EQ(box.quillvane({"update"}).out, "quillvane 0.9.2 is the latest: nothing to update.\n");

  // Given both flags, --rollback wins: the copy is put back and --check doesn't turn it into a
  // question.
  auto back = box.quillvane({"update", "--rollback", "--check"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, "Rolled back: quillvane 0.9.1 is back.\n");
  EXPECT_EQ(box.version_of(box.bin() / "quillvane"), "quillvane 0.9.1\n");
  EXPECT_TRUE(fs::equivalent(box.bin() / "quillvane", box.bin() / "qil"));
  // Rolling back doesn't use up the previous folder; there is a program in it afterwards as well.
  EXPECT_TRUE(fs::exists(box.data() / "previous/quillvane"));
}

// Each case prepares one bad site, runs the update and expects status 1, an exact message and an
// untouched bin folder. A new case needs only a row: a prepare step that gets the box's folder and
// the site, the arguments and the text on stderr.
TEST(UpdateCommand, ABrokenOrForgedReleaseLeavesTheBinFolderAlone) {
  const std::string stem = "quillvane-cli-v0.9.2-x86_64-unknown-linux-gnu";
  struct Case {
    const char* name;
    std::function<void(const TempDir&, const fs::path& site)> prepare;
    std::vector<std::string> args;
    std::string err;  // "<base>" stands for the server's address
  } cases[] = {
      {"checksum mismatch",
       [](const TempDir&, const fs::path& site) {
         publish(site, {.version = "0.9.2"});
         // Appended after publish has written and signed checksums.txt: the signature still holds,
         // and only the archive's own sum is wrong.
         std::ofstream(site / "v0.9.2" / archive_name("0.9.2"), std::ios::app) << "tampered";
       },
       {"update"},
       "Downloading quillvane 0.9.2\nError: the download doesn't match the release's checksums.txt; nothing was "
       "installed\n"},
      {"signed with another key",
       [](const TempDir& dir, const fs::path& site) {
         // -W makes a key without a password, so minisign doesn't stop to ask for one.
         auto made = platform::run_child("minisign", {"-G", "-W", "-p", (dir / "k.pub").string(), "-s",
                                                      (dir / "k.key").string()}, 20s);
         // Inside a lambda, ASSERT leaves only the lambda. The case then goes on without a release
         // and fails a second time at the message, so look at the first failure.
         ASSERT_TRUE(made && made->exit_code == 0);
         // The release is sound apart from its key. The expected text stops at "(" because what
         // follows depends on the key made in this run.
         publish(site, {.version = "0.9.2", .key = dir / "k.key"});
       },
       {"update"},
       "Downloading quillvane 0.9.2\nError: the release's checksums.txt isn't signed with quillvane's release key; "
       "nothing was installed\n\nCaused by:\n    the signature is by another key ("},
      {"no signature",
       [](const TempDir&, const fs::path& site) {
         publish(site, {.version = "0.9.2"});
         // The checksums stay, so the update gets as far as asking for their signature and meets
         // the 404 there.
         fs::remove(site / "v0.9.2/checksums.txt.minisig");
       },
       {"update"},
       "Downloading quillvane 0.9.2\nError: couldn't get the signature of the release's checksums.txt "
       "(<base>/v0.9.2/checksums.txt.minisig); nothing was installed\n\nCaused by:\n    HTTP status 404\n"},
      {"a member climbing out",
       [](const TempDir& dir, const fs::path& site) {
         dir.write("evil/x", "escaped");
         fs::create_directories(dir / "evil/sub");
         // The archive is packed from evil/sub so that its one member is named ../x. -P keeps that
         // name; without it tar would strip the leading ../ and the case would test an ordinary
         // file.
         auto packed = platform::run_child(
             "tar", {"-C", (dir / "evil/sub").string(), "-czPf", (dir / "evil.tar.gz").string(), "../x"}, 20s);
         ASSERT_TRUE(packed && packed->exit_code == 0);
         publish(site, {.version = "0.9.2", .archive = dir / "evil.tar.gz"});
       },
       {"update"},
       "Downloading quillvane 0.9.2\nError: couldn't unpack the download: \"../x\" climbs out of the folder\n"},
      {"a program naming another version",
       [](const TempDir& dir, const fs::path& site) {
         // Archive, sums and signature all agree here; the mismatch shows only when the program is
         // asked for its version.
         write_fake_program(dir / "fake/quillvane", "0.9.3");
         publish(site, {.version = "0.9.2", .program = dir / "fake/quillvane"});
       },
       {"update"},
       "Downloading quillvane 0.9.2\nError: the download says it's 0.9.3, not 0.9.2; nothing was installed\n"},
      {"a folder named otherwise",
       [stem](const TempDir& dir, const fs::path& site) {
         // The program sits in a folder called other, not in the one the release's name calls for,
         // so it counts as absent although the archive does hold a quillvane.
         write_fake_program(dir / "pack/other/quillvane", "0.9.2");
         auto packed = platform::run_child(
             "tar", {"-C", (dir / "pack").string(), "-czf", (dir / "other.tar.gz").string(), "other"}, 20s);
         ASSERT_TRUE(packed && packed->exit_code == 0);
         publish(site, {.version = "0.9.2", .archive = dir / "other.tar.gz"});
       },
       {"update"},
       "Downloading quillvane 0.9.2\nError: the download has no quillvane in it\n"},
      {"no such release",
       [](const TempDir&, const fs::path&) {},
       {"update", "0.9.5"},
       "Downloading quillvane 0.9.5\nError: the download failed "
       "(<base>/v0.9.5/quillvane-cli-v0.9.5-x86_64-unknown-linux-gnu.tar.gz)\n\nCaused by:\n    HTTP status 404\n"},
      {"no manifest",
       [](const TempDir&, const fs::path&) {},
       {"update"},
       "Error: couldn't find the latest version at <base>/latest.json\n\nCaused by:\n    HTTP status 404\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Box box;
    write_fake_program(box.bin() / "quillvane", "0.9.1");
    // Both names start on one inode, as an install leaves them, so a change to either shows in the
    // comparison below.
    fs::create_hard_link(box.bin() / "quillvane", box.bin() / "qil");
    c.prepare(box.dir(), box.server().root());
    // Taken after prepare and just before the run: what differs later was done by the update.
    const auto before = box.bin_state();
    auto failed = box.quillvane(c.args);
    EXPECT_EQ(failed.status, 1);
    std::string err = c.err;
    // Swaps the placeholder, six characters long, for the address this box's server got. Searching
    // from the start again ends because the address doesn't contain the placeholder.
    for (auto at = err.find("<base>"); at != std::string::npos; at = err.find("<base>"))
      err.replace(at, 6, box.server().base());
    // An expected text ending in "(" is a prefix; the others must match to the end.
    if (err.ends_with("(")) EXPECT_TRUE(failed.err.starts_with(err)) << failed.err;
    else EXPECT_EQ(failed.err, err);
    EXPECT_EQ(box.bin_state(), before);
    // The old program isn't set aside for a release that is then refused.
    EXPECT_FALSE(fs::exists(box.data() / "previous"));
    // A member ../x unpacked in a working folder data/update-... would land here.
    EXPECT_FALSE(fs::exists(box.data() / "x"));
    EXPECT_TRUE(no_working_folder(box.data()));
  }
}

// The second run meets its own work: it must say the same and add neither another name nor another
// PATH line.
TEST(InstallCommand, TwiceLeavesOneProgramOneLinkAndOnePathLine) {
  Box box;
  const std::string summary = "Installed " + (box.bin() / "quillvane").string() +
                              " (and qil beside it)\nOn your PATH: open a new terminal to use quillvane and qil.\n"
                              "Next: run quillvane init, ideally in your notes folder, and your agents remember.\n";
  for (int i = 0; i < 2; ++i) {
    auto installed = box.run_program(quillvane_binary(), {"install"});
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_EQ(installed.out, summary);
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(box.bin())) names.push_back(e.path().filename().string());
  // A directory iterator promises no order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"qil", "quillvane"}));
  EXPECT_TRUE(fs::equivalent(box.bin() / "quillvane", box.bin() / "qil"));
  // Exactly 0700: the owner may do everything, group and others nothing.
  EXPECT_EQ(fs::status(box.data()).permissions() & fs::perms::all, fs::perms::owner_all);
  const std::string profile = box.dir().read("home/.profile");
  // Comparing the whole file, rather than searching it, is what shows that two installs wrote one
  // line. The folder is in single quotes, taken literally, while $PATH is in double quotes and
  // expands at login.
  EXPECT_EQ(profile, "export PATH='" + box.bin().string() + "':\"$PATH\"  # added by quillvane install\n");

  // Through the PATH line, a login shell finds both names.
  RunOptions shell;
  // The box's PATH has only the system folders, so qil can be found only through the line in
  // .profile.
  shell.env = box.env();
  auto found = run({"/bin/sh", "-c", ". \"$HOME/.profile\" && qil --version && quillvane --version"}, shell);
  EXPECT_EQ(found.out, "quillvane 0.9.1\nquillvane 0.9.1\n");
}

// The fake program answers 0.9.2 to --version, which makes the build under test the older one.
TEST(InstallCommand, ANewerInstalledCopyIsKeptUnlessForced) {
  Box box;
  write_fake_program(box.bin() / "quillvane", "0.9.2");
  auto refused = box.run_program(quillvane_binary(), {"install", "--no-path"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Error: quillvane 0.9.2 is already installed in " + box.bin().string() +
                             ", newer than this one (0.9.1). Nothing changed; quillvane install --force puts this "
                             "one in its place.\n");
  auto forced = box.run_program(quillvane_binary(), {"install", "--no-path", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, "Installed " + (box.bin() / "quillvane").string() +
                            " (and qil beside it)\nNext: run quillvane init, ideally in your notes folder, and your "
                            "agents remember.\n");
  EXPECT_EQ(box.version_of(box.bin() / "quillvane"), "quillvane 0.9.1\n");
  // Nothing else here would create the profile, so its absence shows that --no-path held for both
  // runs.
  EXPECT_FALSE(fs::exists(box.dir() / "home/.profile"));
}

TEST(InstallCommand, WorksWhileASessionRunsTheOldProgram) {
  Box box;
  ASSERT_EQ(box.run_program(quillvane_binary(), {"install", "--no-path"}).status, 0);
  // The session runs the installed copy itself, so the file is a running program when the second
  // install comes.
  auto session = ServeSession::start((box.bin() / "quillvane").string(),
                                     {"mcp", "serve", "--cortex", (box.dir() / "cortex").string(), "--client", "test"},
                                     box.env(), box.dir() / "serve.err");
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->initialize(30s)) << box.dir().read("serve.err");
  struct stat before {};
  ::stat((box.bin() / "quillvane").c_str(), &before);

  auto again = box.run_program(quillvane_binary(), {"install", "--no-path"});
  EXPECT_EQ(again.status, 0) << again.err;
  struct stat after {};
  ::stat((box.bin() / "quillvane").c_str(), &after);
  // Linux refuses to write into a program that is running, so the install has to put a new file
  // under the name. A new inode shows it did, though both copies are the same version.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(box.version_of(box.bin() / "quillvane"), "quillvane 0.9.1\n");

  // The old process still holds the old file, now without a name, and must go on answering and
  // then end with status 0.
  auto reply = session->call("list_recent", nlohmann::json::object(), 30s);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->contains("result")) << reply->dump();
  EXPECT_EQ(session->finish(10s), 0);
}

TEST(HostUpdateCheck, AsksOncePerUtcDayAndRecordsTheAnswer) {
  Box box;
  publish(box.server().root(), {.version = "0.9.2"});
  // The answer comes after the idle host begins to leave: leaving waits for it and records it,
  // so the second host finds today's check done.
  box.server().delay_answers(3s);
  auto env = box.env();
  // These three are cleared in the copy of the environment so that a setting from outside can't
  // keep the check or its count from happening.
  env["QUILLVANE_NO_UPDATE_CHECK"] = std::nullopt;
  env["QUILLVANE_NO_COUNT"] = std::nullopt;
  env["DO_NOT_TRACK"] = std::nullopt;
  RunOptions options;
  options.env = env;
  options.limit = 60s;
  // Each host has no client and an idle time of 0, so it leaves by itself. The two runs share the
  // data folder, through which the second learns of the first one's check.
  for (int run_count = 0; run_count < 2; ++run_count) {
    auto host = run({quillvane_binary(), "mcp", "host", "--idle-after", "0"}, options);
    EXPECT_EQ(host.status, 0) << host.err;
  }
  const auto asked = box.server().requests();
  // One request for both runs together; a second would mean the answer wasn't recorded before the
  // first host ended.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].starts_with("GET /latest.json ")) << asked[0];
  EXPECT_EQ(box.server().header(0, "quillvane-count"), "cli");
  EXPECT_NE(box.dir().read("data/update-check.json").find("\"latest\": \"0.9.2\""), std::string::npos);

  // The doctor's text ends with the notice of the recorded release.
  auto doctor = run({quillvane_binary(), "doctor"}, options);
  EXPECT_EQ(doctor.status, 0) << doctor.err;
  // Only the end is compared, since the lines before it describe the machine.
  EXPECT_TRUE(doctor.out.ends_with("\n\nquillvane 0.9.2 is available (this is 0.9.1): run quillvane update\n"))
      << doctor.out;
}

}  // namespace
}  // namespace qv::testing
