/*
 * Checks the record a running session leaves as a JSON file named after its process id.
 * ScopedClock pins the time to kNoon, so stamps can be compared as exact text. Presence::create
 * fills a record, announce writes it and returns a guard, and the guard rewrites the file on
 * calls, on setters and on a heartbeat until its destruction removes it. live_sessions works from
 * the other side: it reads the folder, returns the records still alive and deletes the stale or
 * broken ones.
 */
#include "agents/presence.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "base/clock.h"
#include "testing/temp_dir.h"

namespace qv::presence {
namespace {

namespace fs = std::filesystem;
using testing_hooks::ScopedClock;

constexpr std::int64_t kNoon = 1772366405;  // 2026-03-01T12:00:05Z

// client_info, cwd, last_call and via stay unset and so serialize as null. The stamps are plain
// text that parsing does not check, which lets other tests pass "s" and "t".
Presence sample(std::uint32_t pid, std::string started, std::string seen) {
  Presence p;
  p.pid = pid;
  p.client = "codex";
  p.version = "0.9.1";
  p.exe = "/bin/quillvane";
  p.cortex = "/notes";
  p.started = std::move(started);
  p.seen = std::move(seen);
  return p;
}

// Folds three outcomes into nullopt: an absent file (read here as empty text), a blank one and a
// broken record. Callers that need the reason must use Presence::parse itself.
std::optional<Presence> on_disk(const fs::path& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = Presence::parse(text);
  return parsed ? *parsed : std::nullopt;
}

mode_t mode_of(const fs::path& p) {
  // Zeroed so that a failed stat yields mode 0, which matches none of the modes expected below.
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(Presence, SerializesAllElevenKeysInOrder) {
  auto p = sample(42, "2026-03-01T12:00:05Z", "2026-03-01T12:00:25Z");
  p.client_info = "claude-code 1.2";
  p.via = "app";
  EXPECT_EQ(p.serialize(),
            "{\n"
            "  \"pid\": 42,\n"
            "  \"client\": \"codex\",\n"
            "  \"client_info\": \"claude-code 1.2\",\n"
            "  \"version\": \"0.9.1\",\n"
            "  \"exe\": \"/bin/quillvane\",\n"
            "  \"cortex\": \"/notes\",\n"
            "  \"cwd\": null,\n"
            "  \"started\": \"2026-03-01T12:00:05Z\",\n"
            "  \"seen\": \"2026-03-01T12:00:25Z\",\n"
            "  \"last_call\": null,\n"
            "  \"via\": \"app\"\n"
            "}");
  auto back = Presence::parse(p.serialize());
  // The outer layer tells whether the text was valid and the inner one whether it held a record at
  // all, since blank text is a success with nothing in it.
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, p);
}

TEST(Presence, ReadingRefusesBrokenRecordsAndSkipsExtraKeys) {
  const std::string good = sample(1, "s", "t").serialize();
  EXPECT_FALSE(Presence::parse("  \n").value().has_value());
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"# nope", "expected value at line 1 column 1"},
      {R"({"pid":"7","client":"a","version":"v","exe":"","cortex":"c","started":"s","seen":"t"})",
       "invalid type: string \"7\", expected u32"},
      {R"({"pid":7,"version":"v","exe":"","cortex":"c","started":"s","seen":"t"})", "missing field `client`"},
      {R"([1])", "invalid type: sequence, expected struct Presence"},
  };
  for (const auto& c : cases) {
    auto parsed = Presence::parse(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.error);
  }
  // client_info, cwd and last_call are absent and via is null; all of these are accepted as unset.
  // The unknown key x is passed over even though its value is an array.
  auto extra = Presence::parse(
      R"({"pid":7,"client":"a","version":"v","exe":"","cortex":"c","started":"s","seen":"t","via":null,"x":[1]})");
  ASSERT_TRUE(extra && *extra);
  EXPECT_EQ((*extra)->client, "a");
  EXPECT_FALSE((*extra)->via);
}

TEST(Presence, AnnounceWritesAPrivateFileAndEndingRemovesIt) {
  testing::TempDir dir;
  ScopedClock clock(kNoon);
  // Neither data nor run exists yet, so announce has to create both, and the mode checks below
  // require 0700 on each.
  fs::path run = dir / "data" / "run";
  auto record = Presence::create("codex", "/notes", "0.9.1");
  EXPECT_EQ(record.pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(record.started, "2026-03-01T12:00:05Z");
  EXPECT_EQ(record.seen, record.started);
  EXPECT_EQ(record.cwd, fs::current_path().string());
  EXPECT_FALSE(record.exe.empty());
  fs::path file;
  {
    // The guard lives in this inner block so that its destructor has run before the file is looked
    // for again; only the copied path outlives it.
    auto guard = announce(run, record);
    ASSERT_TRUE(guard.has_value()) << guard.error().message();
    file = (*guard)->path();
    EXPECT_EQ(file, run / (std::to_string(::getpid()) + ".json"));
    EXPECT_EQ(on_disk(file), record);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(run), 0700u);
    EXPECT_EQ(mode_of(dir / "data"), 0700u);
  }
  EXPECT_FALSE(fs::exists(file));
}

TEST(Presence, CallsRewriteAtOnceFirstThenAtMostEveryFiveSeconds) {
  testing::TempDir dir;
  ScopedClock clock(kNoon);
  auto guard = announce(dir.path(), Presence::create("codex", "/notes", "0.9.1")).value();
  clock.advance(std::chrono::seconds(1));
  // One second after announce wrote the file this call is still written at once, so the
  // announcement does not start the five-second wait.
  guard->note_call();
  auto first = on_disk(guard->path());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->last_call, "2026-03-01T12:00:06Z");
  EXPECT_EQ(first->seen, "2026-03-01T12:00:06Z");

  clock.advance(std::chrono::seconds(1));
  // At 12:00:07 the last write is one second old, so the new last_call is kept in memory and the
  // file still says 12:00:06.
  guard->note_call();
  EXPECT_EQ(guard->record().last_call, "2026-03-01T12:00:07Z");
  EXPECT_EQ(on_disk(guard->path()), first);  // the file waits for the next write

  // A forced write stores the whole record, so it also brings out the last_call that was waiting.
  // set_via below reaches the file without the clock moving either.
  guard->set_client_info("claude-code 1.0", /*force=*/true);
  auto forced = on_disk(guard->path());
  EXPECT_EQ(forced->client_info, "claude-code 1.0");
  EXPECT_EQ(forced->last_call, "2026-03-01T12:00:07Z");
  guard->set_via("app");
  EXPECT_EQ(on_disk(guard->path())->via, "app");
}

TEST(Presence, HeartbeatRefreshesSeen) {
  testing::TempDir dir;
  ScopedClock clock(kNoon);
  // The 5 ms beat runs in real time while the stamps come from the pinned clock, so seen can reach
  // 12:00:25 only through the 20-second advance.
  auto guard = announce(dir.path(), Presence::create("codex", "/notes", "0.9.1"),
                        std::chrono::milliseconds(5))
                   .value();
  clock.advance(std::chrono::seconds(20));
  // The deadline uses steady_clock because the pinned clock does not move by itself and could
  // never end the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::optional<Presence> now;
  while (std::chrono::steady_clock::now() < deadline) {
    now = on_disk(guard->path());
    if (now && now->seen == "2026-03-01T12:00:25Z") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(now);
  EXPECT_EQ(now->seen, "2026-03-01T12:00:25Z");
  EXPECT_EQ(now->started, "2026-03-01T12:00:05Z");
}

TEST(Presence, ListingKeepsLiveSessionsAndDeletesTheRest) {
  testing::TempDir dir;
  ScopedClock clock(kNoon);
  const auto me = static_cast<std::uint32_t>(::getpid());
  const auto parent = static_cast<std::uint32_t>(::getppid());
  pid_t child = ::fork();
  // _exit skips the exit handlers and stream flushing inherited from the test process, which would
  // otherwise run twice.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);  // a process id that no longer runs
  const auto gone = static_cast<std::uint32_t>(child);

  struct Case {
    std::string file;
    std::string text;
    bool listed;
    bool kept;
  };
  // A session is listed when its process runs and seen lies within 60 s of 12:00:05 on either
  // side, both ends included: 11:59:05 passes, 11:59:04 does not. Files ending in .json that fail
  // this or cannot be parsed are deleted. The last three names do not end in lowercase .json, so
  // they are neither read nor removed.
  const Case cases[] = {
      {"a.json", sample(me, "2026-03-01T11:00:00Z", "2026-03-01T11:59:05Z").serialize(), true, true},  // 60 s
      {"b.json", sample(parent, "2026-03-01T10:00:00Z", "2026-03-01T12:01:05Z").serialize(), true, true},  // +60 s
      {"c.json", sample(me, "2026-03-01T10:00:00Z", "2026-03-01T11:59:04Z").serialize(), false, false},  // 61 s
      {"d.json", sample(me, "2026-03-01T10:00:00Z", "2026-03-01T12:01:06Z").serialize(), false, false},  // +61 s
      {"e.json", sample(gone, "2026-03-01T10:00:00Z", "2026-03-01T12:00:05Z").serialize(), false, false},
      {"f.json", sample(me, "2026-03-01T10:00:00Z", "yesterday").serialize(), false, false},
      {"g.json", "{\"pid\": 1}", false, false},
      {"h.json", "", false, false},
      {"1234.JSON", "x", false, true},
      {"notes.txt", "x", false, true},
      {".1.json.a1b2.tmp", "x", false, true},
  };
  for (const auto& c : cases) dir.write("run/" + c.file, c.text);
  auto live = live_sessions(dir / "run");
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].pid, parent);  // started first
  EXPECT_EQ(live[1].pid, me);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir / "run" / c.file), c.kept) << c.file;
}

TEST(Presence, ListingSortsByStartedThenPid) {
  testing::TempDir dir;
  ScopedClock clock(kNoon);
  const auto me = static_cast<std::uint32_t>(::getpid());
  const auto parent = static_cast<std::uint32_t>(::getppid());
  // Either process id may be the larger, so they are ordered here. The higher one goes into
  // x.json, so that listing by file name would give the wrong order.
  const auto low = std::min(me, parent), high = std::max(me, parent);
  dir.write("run/x.json", sample(high, "2026-03-01T12:00:00Z", "2026-03-01T12:00:05Z").serialize());
  dir.write("run/y.json", sample(low, "2026-03-01T12:00:00Z", "2026-03-01T12:00:05Z").serialize());
  auto live = live_sessions(dir / "run");
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].pid, low);
  EXPECT_EQ(live[1].pid, high);
}

TEST(Presence, ListingAMissingFolderCreatesNothing) {
  testing::TempDir dir;
  EXPECT_TRUE(live_sessions(dir / "run").empty());
  EXPECT_FALSE(fs::exists(dir / "run"));
}

}  // namespace
}  // namespace qv::presence
