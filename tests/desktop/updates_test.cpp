// The application's own updates against a loopback release server whose releases the test key
// signs: the check, the download with its progress, the install into a copy of the application's
// folder with the previous version kept, the rollback, and everything that must install nothing.
#include "desktop/updates.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "agents/state/version.h"
#include "base/clock.h"
#include "desktop/support/command_env.h"
#include "platform/process.h"
#include "testing/release_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/time_zone.h"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Publish;

// A file that can't be opened reads as empty, so a missing file shows up as a failed comparison.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces an existing file. The stream is a temporary, so it is closed and the text written out
// by the time this returns.
void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Returns the folder it creates, so that Box can make the server's folder inside its initializer
// list.
fs::path made(const fs::path& folder) {
  fs::create_directories(folder);
  return folder;
}

// A release server, an installed application (quillvane_app and quillvane saying 0.9.1) in a
// folder of its own, and the data folder.
class Box {
 public:
  Box()
      : server_(made(dir_ / "site")),
        env_({{"QUILLVANE_DATA_DIR", data().string()},
              {"QUILLVANE_DOWNLOAD_BASE", std::nullopt},
              {"QUILLVANE_NO_COUNT", std::nullopt},
              {"DO_NOT_TRACK", std::nullopt}}) {
    for (const char* name : {"quillvane_app", "quillvane"}) testing::write_fake_program(app() / name, "0.9.1");
    fs::create_directories(data());
  }

  fs::path app() const { return dir_ / "app"; }
  fs::path data() const { return dir_ / "data"; }
  testing::ReleaseServer& server() { return server_; }
  const fs::path& root() const { return dir_.path(); }

  // The version is the one the fake programs print. An empty key stands for a build without a
  // release key.
  UpdateSettings settings(std::string key = testing::release_test_public_key()) const {
    return {{server_.base(), std::move(key)}, "0.9.1", app(), data()};
  }
  // The version and the app flag are overwritten here; a caller sets only the other fields, such
  // as the date or the signing key.
  void publish(const std::string& version, Publish more = {}) {
    more.version = version;
    more.app = true;
    testing::publish(server_.root(), more);
  }
  // For 1.0.0 this is the archive in the folder v1.0.0 under the server's root, the very file the
  // server hands out.
  fs::path archive(const std::string& version) const { return server_.root() / ("v" + version) / testing::app_archive_name(version); }
  // What the application's folder holds, name by content.
  std::map<std::string, std::string> installed() const {
    // Being sorted by name, two snapshots compare equal whatever order the folder is read in.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(app())) out[e.path().filename().string()] = contents(e.path());
    return out;
  }
  // Requests for the manifest or the checksums don't count, so this tells whether an archive was
  // fetched again.
  std::size_t archive_requests() const {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.find(".tar.gz") != std::string::npos;
    return n;
  }

 private:
  // The order matters: the server's folder and the paths in the environment are built from dir_,
  // so it comes first and is removed last.
  testing::TempDir dir_;
  testing::ReleaseServer server_;
  testing::ScopedEnv env_;
};

// A program that can't be run gives an empty text, which fails the caller's comparison instead of
// ending the test run.
std::string said_version(const fs::path& program) {
  auto ran = platform::run_child(program.string(), {"--version"}, std::chrono::seconds(10));
  return ran ? ran->out : "";
}

// Versions compare by number, not as text: 0.10.0 is newer than 0.9.1, though as text it would
// sort before it. The same version and an older one offer nothing.
TEST(AppUpdates, TheCheckOffersOnlyANewerReleaseAndCountsOncePerDay) {
  struct Case {
    const char* latest;
    std::optional<std::string> pub_date;
    std::optional<UpdateInfo> offered;
  } cases[] = {
      {"1.0.0", "2025-03-04T05:06:07Z", UpdateInfo{"1.0.0", "0.9.1", "2025-03-04 5:06:07.0 +00:00:00"}},
      {"0.10.0", std::nullopt, UpdateInfo{"0.10.0", "0.9.1", std::nullopt}},
      {"0.9.1", std::nullopt, std::nullopt},
      {"0.8.0", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new box for each case: no count is recorded for the day yet, and the server's requests are
    // numbered from 0 again, one for each check.
    Box box;
    box.publish(c.latest, {.pub_date = c.pub_date});
    Updates updates(box.settings());
    EXPECT_EQ(updates.check(true).value(), c.offered) << c.latest;
    EXPECT_EQ(updates.check(true).value(), c.offered) << c.latest;
    EXPECT_EQ(updates.check(false).value(), c.offered) << c.latest;
    // The first counting check of the day says which system this is; no other check does.
    EXPECT_EQ(box.server().header(0, "Quillvane-Count"), "linux") << c.latest;
    EXPECT_EQ(box.server().header(1, "Quillvane-Count"), std::nullopt) << c.latest;
    EXPECT_EQ(box.server().header(2, "Quillvane-Count"), std::nullopt) << c.latest;
  }

  // Without the server the check fails, counts nothing, and what it offered before stays offered.
  Box box;
  box.publish("1.0.0");
  Updates updates(box.settings());
  // Nothing can be downloaded before a check has offered it. The empty braces pass no progress
  // callback.
  EXPECT_EQ(updates.download({}), std::unexpected(std::string("No update to download")));
  ASSERT_TRUE(updates.check(false).has_value());
  {
    // Set after the Updates object was made, so the address is looked up at each check and wins
    // over the one in the settings. The end of the block puts the server back for the download
    // below.
    testing::ScopedEnv offline({{"QUILLVANE_DOWNLOAD_BASE", "http://127.0.0.1:9"}});  // nothing listens there
    const auto failed = updates.check(true);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with("couldn't find the latest version at http://127.0.0.1:9/latest.json: "))
        << failed.error();
  }
  // Neither the check that wasn't to count nor the one that failed has used up the day.
  EXPECT_FALSE(fs::exists(box.data() / "daily-count-linux.json"));
  // The offer made before the failed check is still there to download.
  EXPECT_TRUE(updates.download({}).has_value());
}

TEST(AppUpdates, TheCountGoesOutOncePerLocalDayAndOnlyASuccessfulCheckUsesItUp) {
  Box box;
  // A POSIX zone five hours behind UTC without daylight saving, so the local day and the UTC day
  // differ between 00:00 and 05:00 UTC.
  testing::ScopedTimeZone zone("EST5");
  // 21:00 on 1 May here, while the UTC clock says 2 May already.
  testing_hooks::ScopedClock clock(std::int64_t{1746151200});  // 2025-05-02T02:00:00Z
  Updates updates(box.settings());
  // Checks that fail, on the server's status or on its manifest, leave the day's count due.
  box.server().fail_next(1);
  ASSERT_FALSE(updates.check(true).has_value());
  // The server answers this check normally, but with a manifest that isn't JSON.
  put(box.server().root() / "latest.json", "<html>");
  ASSERT_FALSE(updates.check(true).has_value());
  EXPECT_FALSE(fs::exists(box.data() / "daily-count-linux.json"));
  box.publish("1.0.0");
  ASSERT_TRUE(updates.check(true).has_value());
  ASSERT_TRUE(updates.check(true).has_value());
  // The day recorded is the local one; by UTC it would be 2025-05-02.
  EXPECT_EQ(contents(box.data() / "daily-count-linux.json"), "{\n  \"day\": \"2025-05-01\"\n}");
  // 21:00 and three hours make 00:00 on 2 May, a new local day, so the next check has a count to
  // send again.
  clock.advance(std::chrono::hours(3));  // midnight here
  ASSERT_TRUE(updates.check(true).has_value());
  // One entry for each check in order: the two that failed, the first success, the repeat on the
  // same day, and the one after midnight. The failed checks did send the header; they just didn't
  // record the day.
  const std::vector<std::optional<std::string>> headers = {"linux", "linux", "linux", std::nullopt, "linux"};
  ASSERT_EQ(box.server().requests().size(), headers.size());
  for (std::size_t i = 0; i < headers.size(); ++i) EXPECT_EQ(box.server().header(i, "Quillvane-Count"), headers[i]) << i;
}

TEST(AppUpdates, NoReleaseOnTheServerLeavesNothingOfferedOrDownloaded) {
  Box box;
  box.publish("1.0.0");
  Updates updates(box.settings());
  ASSERT_TRUE(updates.check(false).value().has_value());
  ASSERT_TRUE(updates.download({}).has_value());
  // A 204 is a successful answer saying there is no release, unlike the failures above: it
  // withdraws the offer and discards the finished download.
  box.server().fail_next(1, 204);
  EXPECT_EQ(updates.check(true).value(), std::nullopt);
  EXPECT_EQ(updates.download({}), std::unexpected(std::string("No update to download")));
  EXPECT_EQ(updates.install(), std::unexpected(std::string("The update hasn't downloaded yet")));
  // The folder itself must still exist, since is_empty throws on a missing path; only the download
  // inside it goes.
  EXPECT_TRUE(fs::is_empty(box.data() / "app-update"));
  EXPECT_TRUE(fs::exists(box.data() / "daily-count-linux.json")) << "the check succeeded, so it counted";
}

// The number of a process that has ended.
pid_t ended_process() {
  // The child leaves through _exit so that it doesn't run the test program's exit handlers or
  // flush its copied buffers. The wait reaps it: a zombie would still hold its number and could
  // pass for a running process.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(AppUpdates, DownloadsLeftByEndedRunsGoWhenTheApplicationStarts) {
  Box box;
  // Each download has a folder named by the number of the process that made it, a dash and a
  // counter. The first part decides whether it is a leftover.
  const fs::path downloads = box.data() / "app-update";
  const std::string ended = std::to_string(ended_process());
  const std::string running = std::to_string(::getpid());
  put(downloads / (ended + "-1") / "quillvane-app.tar.gz", "archive");
  put(downloads / (ended + "-3") / "unpacked" / "quillvane_app", "program");
  put(downloads / (running + "-1") / "quillvane-app.tar.gz", "a running download");
  put(downloads / "notes" / "kept", "not a download");
  // A download folder that is a link goes as the link; what it points at stays.
  put(box.root() / "outside" / (ended + "-1") / "precious", "precious");
  // The target holds a folder named like a leftover, with a file in it, so following the link when
  // deleting would lose that file.
  fs::create_symlink(box.root() / "outside", downloads / (ended + "-2"));
  { Updates updates(box.settings()); }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(downloads)) left.push_back(e.path().filename().string());
  // A folder is read in no particular order. Sorted, the name starting with a digit comes before
  // "notes".
  std::sort(left.begin(), left.end());
  // Making and dropping an Updates object was enough: the clean-up needs no check or download. It
  // took the three folders of the ended process and left the running one's and the name that isn't
  // a download's.
  EXPECT_EQ(left, (std::vector<std::string>{running + "-1", "notes"}));
  EXPECT_EQ(contents(downloads / (running + "-1") / "quillvane-app.tar.gz"), "a running download");
  EXPECT_EQ(contents(box.root() / "outside" / (ended + "-1") / "precious"), "precious");

  // A downloads folder that is itself a link is not looked into.
  fs::remove_all(downloads);
  // Now the path looked into would lead straight to a folder with an ended process's number, which
  // must survive.
  fs::create_symlink(box.root() / "outside", downloads);
  { Updates updates(box.settings()); }
  EXPECT_EQ(contents(box.root() / "outside" / (ended + "-1") / "precious"), "precious");
}

TEST(AppUpdates, WithoutItsOwnFolderTheApplicationInstallsNothing) {
  Box box;
  box.publish("1.0.0");
  UpdateSettings settings = box.settings();
  // Only the application's folder is unknown; checking and downloading still work, and the refusal
  // comes at the install.
  settings.app_folder.reset();
  Updates updates(settings);
  ASSERT_TRUE(updates.check(false).value().has_value());
  ASSERT_TRUE(updates.download({}).has_value());
  const auto before = box.installed();
  const fs::path cwd = made(box.root() / "cwd");
  const fs::path was = fs::current_path();
  // An empty path would resolve against the working directory, so the test moves into an empty
  // folder where stray files would show.
  fs::current_path(cwd);
  const auto installed = updates.install();
  // Moved back before anything is asserted, so that a failure can't leave later tests in a folder
  // that is about to be removed.
  fs::current_path(was);
  const std::string refused = "couldn't tell which folder Quillvane runs from, so nothing was installed";
  EXPECT_EQ(installed, std::unexpected(refused));
  EXPECT_EQ(roll_back_app(settings), std::unexpected(refused));
  EXPECT_EQ(box.installed(), before);
  EXPECT_TRUE(fs::is_empty(cwd));
  // The refusal comes before the previous version is set aside, so no such folder appears.
  EXPECT_FALSE(fs::exists(previous_app_folder(box.data())));
}

TEST(AppUpdates, ReleaseDatesReadInTheirOwnOffset) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"2025-03-04T05:06:07Z", "2025-03-04 5:06:07.0 +00:00:00"},
      {"2025-12-31T23:59:59.250+02:00", "2025-12-31 23:59:59.25 +02:00:00"},
      {"2025-01-02T10:00:00.000-05:30", "2025-01-02 10:00:00.0 -05:30:00"},
      {"2025-01-02 10:00:00z", "2025-01-02 10:00:00.0 +00:00:00"},
      {"2025-01-02T10:00:00", std::nullopt},
      {"2025-13-02T10:00:00Z", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(release_date(text), shown) << text;
}

TEST(AppUpdates, DownloadWithProgressInstallByRenameKeepThePreviousAndRollBack) {
  Box box;
  box.publish("1.0.0");
  Updates updates(box.settings());
  ASSERT_TRUE(updates.check(false).value().has_value());
  const auto before = box.installed();

  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
  ASSERT_TRUE(updates
                  .download([&](std::uint64_t received, std::optional<std::uint64_t> total) {
                    progress.emplace_back(received, total);
                  })
                  .has_value());
  // The size of the published archive is what both the total and the last received count must
  // match.
  const std::uint64_t size = fs::file_size(box.archive("1.0.0"));
  ASSERT_FALSE(progress.empty());
  for (std::size_t i = 0; i < progress.size(); ++i) {
    // The total is known from the first call on, and the received count grows strictly: no call
    // repeats a number, and the last one reports the whole archive.
    EXPECT_EQ(progress[i].second, size);
    if (i) {
      EXPECT_GT(progress[i].first, progress[i - 1].first);
    }
  }
  EXPECT_EQ(progress.back().first, size);
  EXPECT_EQ(box.installed(), before) << "nothing is installed before install";

  // The same release again: nothing is fetched, no progress; a check finding it again keeps it.
  progress.clear();
  EXPECT_TRUE(updates.download([&](std::uint64_t r, std::optional<std::uint64_t> t) { progress.emplace_back(r, t); })
                  .has_value());
  EXPECT_TRUE(progress.empty());
  ASSERT_TRUE(updates.check(false).value().has_value());
  // Still the one fetch from the first download: neither the second download nor the check after
  // it caused another.
  EXPECT_EQ(box.archive_requests(), 1U);

  const auto installed = updates.install();
  ASSERT_TRUE(installed.has_value()) << installed.error();
  // Install returns the program to start, at the same path as before, so a restart needs no new
  // location.
  EXPECT_EQ(*installed, box.app() / "quillvane_app");
  // The restart runs the new application from the same place.
  EXPECT_EQ(said_version(*installed), "quillvane 1.0.0\n");
  // The tray program wasn't in the old folder; it arrives with the archive, so the install isn't
  // limited to replacing files already there.
  for (const char* name : {"quillvane_app", "quillvane", "quillvane-tray"})
    EXPECT_EQ(said_version(box.app() / name), "quillvane 1.0.0\n") << name;
  // Compared with the snapshot taken before the install: the previous version is kept byte for
  // byte.
  for (const char* name : {"quillvane_app", "quillvane"})
    EXPECT_EQ(contents(previous_app_folder(box.data()) / name), before.at(name)) << name;
  EXPECT_TRUE(fs::is_empty(box.data() / "app-update")) << "the download's folder goes";
  // An install uses up its download, so a second one has nothing to install.
  EXPECT_EQ(updates.install(), std::unexpected(std::string("The update hasn't downloaded yet")));

  // The rollback puts back the version the update replaced.
  EXPECT_EQ(roll_back_app(box.settings()), "0.9.1");
  for (const char* name : {"quillvane_app", "quillvane"}) EXPECT_EQ(contents(box.app() / name), before.at(name)) << name;
}

// A throw-away key: not the one the build trusts.
fs::path throw_away_key(const fs::path& folder) {
  // With -W the key has no password; otherwise minisign would ask for one and the test would wait.
  const fs::path secret = folder / "other.key";
  auto made = platform::run_child("minisign", {"-G", "-W", "-p", (folder / "other.pub").string(), "-s", secret.string()},
                                  std::chrono::seconds(30));
  // A fatal assertion can't be used in a function that returns a value, so a failure is recorded
  // here and the path is returned all the same.
  EXPECT_TRUE(made && made->exit_code == 0);
  return secret;
}

TEST(AppUpdates, ABadSignatureOrAFlippedByteInstallsNothing) {
  struct Case {
    const char* label;
    bool other_key = false;
    bool flip_on_server = false;
    bool flip_after_download = false;
    const char* error;
  } cases[] = {
      {"signed with another key", true, false, false, "the release's checksums.txt isn't signed with quillvane's release key"},
      {"a byte flipped on the server", false, true, false, "the download doesn't match the release's checksums.txt"},
      {"a byte flipped after the download", false, false, true, "the download doesn't match the release's checksums.txt"},
  };
  for (const auto& c : cases) {
    Box box;
    Publish more;
    // Only the signature is wrong here. The check still offers the release, and the download
    // refuses it.
    if (c.other_key) more.key = throw_away_key(box.root());
    box.publish("1.0.0", more);
    // Changes one bit of the byte at offset 100, so the file keeps its size and only its checksum
    // can tell. The second seek is needed both to return to that byte and because a file stream
    // must be repositioned between reading and writing.
    auto flip = [](const fs::path& file) {
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      f.seekg(100);
      const char byte = static_cast<char>(f.get());
      f.seekp(100);
      f.put(static_cast<char>(byte ^ 0x01));
    };
    // Flipped after publishing, so the signed checksums still describe the intact archive.
    if (c.flip_on_server) flip(box.archive("1.0.0"));
    const auto before = box.installed();
    Updates updates(box.settings());
    ASSERT_TRUE(updates.check(false).value().has_value()) << c.label;
    // Not judged yet: the case that flips a byte afterwards needs this download to succeed, the
    // other two need it to fail.
    auto downloaded = updates.download({});
    if (c.flip_after_download) {
      ASSERT_TRUE(downloaded.has_value()) << downloaded.error();
      // The archive lies in the download's own subfolder, hence the recursive walk. The install
      // must check it once more, because the download's check passed before this change.
      for (const auto& e : fs::recursive_directory_iterator(box.data() / "app-update"))
        if (e.path().extension() == ".gz") flip(e.path());
      const auto installed = updates.install();
      ASSERT_FALSE(installed.has_value()) << c.label;
      EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
    } else {
      ASSERT_FALSE(downloaded.has_value()) << c.label;
      EXPECT_TRUE(downloaded.error().starts_with(c.error)) << downloaded.error();
    }
    // A failed install discards the download as well, so trying again means downloading again.
    EXPECT_EQ(updates.install(), std::unexpected(std::string("The update hasn't downloaded yet"))) << c.label;
    EXPECT_EQ(box.installed(), before) << c.label;
    // The archive is refused before the installed version is moved aside.
    EXPECT_FALSE(fs::exists(previous_app_folder(box.data()))) << c.label;
    EXPECT_TRUE(fs::is_empty(box.data() / "app-update")) << c.label;
  }
}

TEST(AppUpdates, ADownloadOutlivedByANewerCheckIsNotKept) {
  Box box;
  box.publish("1.0.0");
  Updates updates(box.settings());
  ASSERT_TRUE(updates.check(false).value().has_value());
  // While 1.0.0 downloads, 1.1.0 comes out and a check offers it.
  bool checked = false;
  // The check runs from inside the progress callback, so the download must hold no lock that a
  // check needs while it reports progress. The flag makes this happen once, though progress is
  // reported repeatedly.
  auto downloaded = updates.download([&](std::uint64_t, std::optional<std::uint64_t>) {
    if (checked) return;
    checked = true;
    box.publish("1.1.0");
    EXPECT_EQ(updates.check(false).value().value().version, "1.1.0");
  });
  ASSERT_TRUE(checked);
  // The finished 1.0.0 is dropped because the offer is now 1.1.0; keeping it would install a
  // version other than the one last offered.
  EXPECT_EQ(downloaded,
            std::unexpected(std::string("a newer check replaced Quillvane 1.0.0 while it downloaded; nothing was kept")));
  EXPECT_EQ(updates.install(), std::unexpected(std::string("The update hasn't downloaded yet")));

  // A check that finds no newer release drops a download made before.
  ASSERT_TRUE(updates.download({}).has_value());
  // The server now names the running version, so the offer of 1.1.0 and its download both go.
  box.publish("0.9.1");
  EXPECT_EQ(updates.check(false).value(), std::nullopt);
  EXPECT_EQ(updates.install(), std::unexpected(std::string("The update hasn't downloaded yet")));
  EXPECT_TRUE(fs::is_empty(box.data() / "app-update"));
}

TEST(AppUpdates, ABuildWithoutAReleaseKeyChecksButDownloadsNothing) {
  Box box;
  box.publish("1.0.0");
  Updates updates(box.settings(""));
  // The check needs no key; only the download has something to verify.
  ASSERT_EQ(updates.check(false).value().value().version, "1.0.0");
  EXPECT_EQ(updates.download({}),
            std::unexpected(std::string(
                "this quillvane was built without a release key, so it can't check a download; nothing was installed")));
  // The refusal comes before the archive is asked for, not after fetching it.
  EXPECT_EQ(box.archive_requests(), 0U);
}

TEST(AppUpdates, TheCommandsReplyAsThePageExpects) {
  // The page gets null for an unknown total, no offer or a missing date, rather than a field left
  // out.
  EXPECT_EQ(progress_json(65'536, 1'000'000), R"({"received":65536,"total":1000000})");
  EXPECT_EQ(progress_json(5, std::nullopt), R"({"received":5,"total":null})");
  EXPECT_EQ(update_info_json(std::nullopt), "null");
  EXPECT_EQ(update_info_json(UpdateInfo{"1.0.0", "0.9.1", std::nullopt}),
            R"({"version":"1.0.0","current":"0.9.1","date":null})");

  // This environment is shared by the tests of the process, so the two refusals below hold only
  // while no earlier test has made it check for updates.
  testing::CommandEnv& env = testing::CommandEnv::get();
  testing::TempDir site;
  testing::ReleaseServer server(site.path());
  testing::publish(site.path(), {.version = "1.0.0", .app = true, .pub_date = "2025-03-04T05:06:07Z"});
  // The application state exists already, so the test server is reached through the environment
  // rather than through settings.
  testing::ScopedEnv base({{"QUILLVANE_DOWNLOAD_BASE", server.base()}});
  EXPECT_EQ(env.call("update_download", R"({"onProgress":"__CHANNEL__:501"})"), Reply::error("No update to download"));
  EXPECT_EQ(env.call("update_install"), Reply::error("The update hasn't downloaded yet"));
  // The current version is the real one of this build, so 1.0.0 is offered only while kVersion is
  // older than that.
  EXPECT_EQ(env.call("update_check", R"({"count":false})"),
            Reply::json_text(R"({"version":"1.0.0","current":")" + std::string(lib::kVersion) +
                             R"(","date":"2025-03-04 5:06:07.0 +00:00:00"})"));
  // This build trusts no release key: it says so, and installs nothing.
  const auto refused = env.call("update_download", R"({"onProgress":"__CHANNEL__:502"})");
  EXPECT_EQ(refused.kind, Reply::Kind::error);
  EXPECT_TRUE(refused.body.find("built without a release key") != std::string::npos) << refused.body;
  // The refusal comes before any progress is sent on the channel.
  EXPECT_TRUE(env.shell().messages(502).empty());
  // Nothing was installed, so the window shell was never asked to restart.
  EXPECT_TRUE(env.shell().restarts.empty());
}

}  // namespace
}  // namespace qv::desktop
