/*
 * Checks how a release version is cleaned, fetched, recorded and compared, with ReleaseServer
 * answering the requests and a clock the tests set. save_check writes update-check.json, and
 * load_check, installed_update_available and update_check_pass work from that record, so tests
 * plant or remove the file to steer them. The server's request count shows whether a pass asked,
 * which the record alone can't always tell.
 */
#include "agents/update/release_check.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "testing/release_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace qv::update {
namespace {

using namespace std::chrono_literals;
using testing::ReleaseServer;
using testing::ScopedEnv;
using testing::TempDir;

// Surrounding white space and leading lower-case v's go, so "vv1.2.3" gives "1.2.3", but a capital
// V is refused. A suffix may start with - or +, and "1.2.3-" passes with nothing after the hyphen;
// an underscore or a fourth number fails. Leading zeros stay as written.
TEST(ReleaseCheck, CleanVersionsAreThreeNumbersWithAnOptionalSuffix) {
  struct Case {
    const char* text;
    std::optional<std::string> clean;
  } cases[] = {
      {"v0.9.2", "0.9.2"},       {"  v1.2.3\n", "1.2.3"}, {"vv1.2.3", "1.2.3"},   {"1.2.3-beta.1", "1.2.3-beta.1"},
      {"1.2.3+build", "1.2.3+build"}, {"1.2.3-", "1.2.3-"}, {"1.02.3", "1.02.3"}, {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt}, {"1..3", std::nullopt},  {"1.2.x", std::nullopt}, {"V1.2.3", std::nullopt},
      {"-1.2.3", std::nullopt},  {"1.2.3_rc", std::nullopt}, {"1.2.3 4", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_version(c.text), c.clean) << c.text;
}

// A blank value counts as unset before slashes are trimmed, so "   " gives the built-in address
// while "///" gives an empty base. Trimming works from the very end: a value ending in a slash and
// then a space keeps both. The byte 0xff isn't valid UTF-8 and falls back too.
TEST(ReleaseCheck, TheDownloadBaseLosesItsTrailingSlashesOnly) {
  struct Case {
    std::optional<std::string> env;
    std::string base;
  } cases[] = {
      {std::nullopt, "https://built.in"},
      {"", "https://built.in"},
      {"   ", "https://built.in"},
      {"http://127.0.0.1:8080///", "http://127.0.0.1:8080"},
      {"///", ""},
      {"http://127.0.0.1/x/ ", "http://127.0.0.1/x/ "},
      {"\xff", "https://built.in"},
  };
  for (const auto& c : cases) {
    ScopedEnv env({{"QUILLVANE_DOWNLOAD_BASE", c.env}});
    EXPECT_EQ(download_base("https://built.in"), c.base) << c.env.value_or("unset");
  }
}

// Text that isn't JSON, a missing version and a version of two numbers share one message without
// causes; a failed request has its own, with the HTTP status as its cause.
TEST(ReleaseCheck, TheManifestMustNameACleanVersion) {
  TempDir dir;
  ReleaseServer server(dir / "site");
  const std::string address = server.base() + "/latest.json";
  struct Case {
    std::optional<std::string> manifest;
    std::string message;  // empty: success with "1.4.0"
    std::vector<std::string> causes;
  } cases[] = {
      {R"({"version": "v1.4.0", "notes": [1]})", "", {}},
      {R"({"version": "1.4"})", address + " doesn't name a version", {}},
      {R"({"name": "quillvane"})", address + " doesn't name a version", {}},
      {"<html>", address + " doesn't name a version", {}},
      {std::nullopt, "couldn't find the latest version at " + address, {"HTTP status 404"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest.value_or("missing"));
    // The last case needs a 404, so the file left by the case before it has to go first.
    std::filesystem::remove(dir / "site/latest.json");
    if (c.manifest) dir.write("site/latest.json", *c.manifest);
    auto latest = fetch_latest(server.base(), 10s);
    if (c.message.empty()) {
      EXPECT_EQ(latest, "1.4.0");
    } else {
      ASSERT_FALSE(latest.has_value());
      EXPECT_EQ(latest.error().message, c.message);
      EXPECT_EQ(latest.error().causes, c.causes);
    }
  }
  // A server with no release to offer (204) names no version; the application reads that as
  // no update.
  dir.write("site/latest.json", R"({"version": "1.4.0"})");
  // The manifest on disk is valid, so the error can come only from the 204 reply. fail_next covers
  // one request, hence the second call below.
  server.fail_next(1, 204);
  EXPECT_EQ(fetch_latest(server.base(), 10s).error().message, address + " doesn't name a version");
  server.fail_next(1, 204);
  EXPECT_EQ(fetch_release(server.base(), 10s, std::nullopt).value(), std::nullopt);
  // download_base gives this empty base for "///". The address is then only "/latest.json", with
  // no host to ask, and that must come back as an error.
  auto slashes = fetch_latest("", 10s);  // a base made only of slashes
  ASSERT_FALSE(slashes.has_value());
  EXPECT_EQ(slashes.error().message, "couldn't find the latest version at /latest.json");
}

TEST(ReleaseCheck, TheRecordKeepsTheCheckTimeWithItsFractionAndAnOffset) {
  TempDir dir;
  testing_hooks::ScopedClock clock(core::TimePoint(std::chrono::seconds(1746087330) + 500ms));
  ASSERT_TRUE(save_check(dir.path(), "0.9.2"));
  EXPECT_EQ(dir.read("update-check.json"),
            "{\n  \"checked\": \"2025-05-01T08:15:30.500+00:00\",\n  \"latest\": \"0.9.2\"\n}");
  EXPECT_EQ(load_check(dir.path()), (Check{"2025-05-01T08:15:30.500+00:00", "0.9.2"}));
  // A fraction is written with three digits, so 20 ms becomes .020, and a whole second, as below,
  // has none.
  clock.set(core::TimePoint(std::chrono::seconds(1746087330) + 20ms));
  ASSERT_TRUE(save_check(dir.path(), "0.9.2"));
  EXPECT_EQ(load_check(dir.path())->checked, "2025-05-01T08:15:30.020+00:00");
  clock.set(core::TimePoint(std::chrono::seconds(1746087330)));
  ASSERT_TRUE(save_check(dir.path(), "0.9.2"));
  EXPECT_EQ(load_check(dir.path())->checked, "2025-05-01T08:15:30+00:00");
  dir.write("update-check.json", R"({"checked": "x"})");
  EXPECT_EQ(load_check(dir.path()), std::nullopt);
}

// The running program is 0.9.1, the version the last test finds recorded. Versions compare by
// number: 0.10.0 is newer although it sorts before 0.9.1 as text. An empty switch or "0" leaves
// the check on; "1" and even "no" turn it off.
TEST(ReleaseCheck, ANewerRecordedReleaseIsKnownUnlessSwitchedOffOrTheAppLooksAfterUpdates) {
  TempDir dir;
  struct Case {
    const char* latest;
    std::optional<std::string> off;
    bool tray;
    std::optional<std::string> available;
  } cases[] = {
      {"0.10.0", std::nullopt, false, "0.10.0"}, {"0.9.1", std::nullopt, false, std::nullopt},
      {"0.9.0", std::nullopt, false, std::nullopt}, {"0.9.1-beta", std::nullopt, false, std::nullopt},
      {"0.10.0", "0", false, "0.10.0"},           {"0.10.0", "", false, "0.10.0"},
      {"0.10.0", "1", false, std::nullopt},       {"0.10.0", "no", false, std::nullopt},
      {"0.10.0", std::nullopt, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.latest) + " off=" + c.off.value_or("unset") + (c.tray ? " tray" : ""));
    ScopedEnv env({{"QUILLVANE_NO_UPDATE_CHECK", c.off}});
    // The cases share one folder, so a tray program written by one would hide the update from the
    // next.
    std::filesystem::remove_all(dir / "bin");
    if (c.tray) dir.write("bin/quillvane-tray", "tray");
    ASSERT_TRUE(save_check(dir.path(), c.latest));
    EXPECT_EQ(installed_update_available(dir.path()), c.available);
  }
  std::filesystem::remove(dir / "update-check.json");
  EXPECT_EQ(installed_update_available(dir.path()), std::nullopt);
}

TEST(ReleaseCheck, TheBackgroundPassAsksAtMostOncePerUtcDay) {
  TempDir dir;
  dir.write("site/latest.json", R"({"version": "0.9.4"})");
  ReleaseServer server(dir / "site");
  const auto data = dir / "data";
  ScopedEnv env({{"QUILLVANE_DATA_DIR", data.string()}, {"QUILLVANE_NO_UPDATE_CHECK", std::nullopt}});
  testing_hooks::ScopedClock clock(1746143940);  // 2025-05-01T23:59:00Z

  update_check_pass(data, server.base());
  EXPECT_EQ(load_check(data)->latest, "0.9.4");
  update_check_pass(data, server.base());  // the same day: nothing asked
  EXPECT_EQ(server.requests().size(), 1u);

  clock.advance(2min);  // the next UTC day, a minute after midnight
  server.fail_next(1);
  update_check_pass(data, server.base());  // a failed fetch keeps the latest and renews the day
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(load_check(data), (Check{"2025-05-02T00:01:00+00:00", "0.9.4"}));
  // Had the failed fetch kept the old stamp, this pass would ask again and the count would be 3.
  update_check_pass(data, server.base());
  EXPECT_EQ(server.requests().size(), 2u);

  // A record whose stamp is no time lets it ask at once, and the new record has a proper one.
  dir.write("data/update-check.json", R"({"checked": "yesterday", "latest": "0.9.4"})");
  update_check_pass(data, server.base());
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(load_check(data)->checked, "2025-05-02T00:01:00+00:00");
}

TEST(ReleaseCheck, TheBackgroundPassStaysSilentWhenSwitchedOffOrTheAppLooksAfterUpdates) {
  TempDir dir;
  ReleaseServer server(dir / "site");  // nothing published: a fetch would fail
  const auto data = dir / "data";
  {
    ScopedEnv env({{"QUILLVANE_DATA_DIR", data.string()}, {"QUILLVANE_NO_UPDATE_CHECK", "1"}});
    update_check_pass(data, server.base());
  }
  dir.write("data/bin/quillvane-tray", "tray");
  {
    ScopedEnv env({{"QUILLVANE_DATA_DIR", data.string()}, {"QUILLVANE_NO_UPDATE_CHECK", std::nullopt}});
    update_check_pass(data, server.base());
  }
  EXPECT_TRUE(server.requests().empty());
  // Even a failed first fetch writes the record, as the end of this test shows, so its absence
  // means neither pass got as far as asking.
  EXPECT_FALSE(std::filesystem::exists(data / "update-check.json"));
  std::filesystem::remove(data / "bin/quillvane-tray");
  ScopedEnv env({{"QUILLVANE_DATA_DIR", data.string()}, {"QUILLVANE_NO_UPDATE_CHECK", "0"}});
  update_check_pass(data, server.base());  // a failed first fetch records this program's version
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(load_check(data)->latest, "0.9.1");
}

}  // namespace
}  // namespace qv::update
