// Data safety of writes through the shared host when it dies: four `mcp serve` sessions write
// memories with overlapping titles through one host, which is killed (SIGKILL) once midway. The
// sessions then start and join a new host, or, when none can be had, each serves in-process, so
// that four engines write the same titles side by side. Every write that was reported done must
// be on disk and in the index, and no write may land twice: each call carries a unique marker in
// its content, and the markers are counted in the notes afterwards. Every call is answered, and
// at most one call of each session (the one the kill cut off) may fail.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "agents/host/endpoint.h"
#include "core/sqlite.h"
#include "e2e/support/run.h"
#include "e2e/support/serve_session.h"
#include "e2e/support/stand_in_host.h"
#include "platform/process.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kSessions = 4;
constexpr int kCallsPerSession = 250;
constexpr int kTitles = 8;
constexpr auto kCallLimit = 60s;

std::string marker(int session, int call) { return "qvmark-s" + std::to_string(session) + "-c" + std::to_string(call) + "-end"; }

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

enum class Outcome { pending, succeeded, refused, unanswered };

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// How many notes hold each marker, over every note of the cortex outside its hidden folders;
// and the cortex-relative paths of the notes holding one.
struct DiskCount {
  std::map<std::string, int> notes_per_marker;
  std::map<std::string, std::string> path_of_marker;
};

DiskCount count_markers(const fs::path& cortex) {
  DiskCount count;
  static const std::regex pattern("qvmark-s[0-9]+-c[0-9]+-end");
  for (auto it = fs::recursive_directory_iterator(cortex); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename().string().starts_with(".")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || it->path().extension() != ".md") continue;
    const std::string text = read_text(it->path());
    std::set<std::string> seen;
    for (std::sregex_iterator m(text.begin(), text.end(), pattern); m != std::sregex_iterator(); ++m) seen.insert(m->str());
    for (const auto& found : seen) {
      ++count.notes_per_marker[found];
      count.path_of_marker[found] = fs::relative(it->path(), cortex).generic_string();
    }
  }
  return count;
}

std::set<std::string> indexed_paths(const fs::path& cortex) {
  std::set<std::string> paths;
  auto db = sqlite::Connection::open(cortex / ".quillvane/index.sqlite", sqlite::OpenMode::read_only);
  if (!db) {
    ADD_FAILURE() << db.error().message();
    return paths;
  }
  auto rows = db->prepare("SELECT path FROM notes");
  if (!rows) {
    ADD_FAILURE() << rows.error().message();
    return paths;
  }
  while (auto row = rows->step()) {
    if (!*row) break;
    if (auto path = rows->get<std::string>(0)) paths.insert(*path);
  }
  return paths;
}

// Stops whichever host of this build is named now, the normal way, and waits for its process to
// end.
void stop_host(const fs::path& data) {
  auto endpoint = host::read_endpoint(data);
  if (!endpoint || endpoint->pid == static_cast<std::uint32_t>(::getpid())) return;
  ::kill(static_cast<pid_t>(endpoint->pid), SIGTERM);
  const auto until = std::chrono::steady_clock::now() + 15s;
  while (platform::pid_alive(static_cast<int>(endpoint->pid)) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
}

enum class AfterKill {
  new_host,    // the sessions start a host again and join it
  in_process,  // server.json names a current host that never serves: each session serves itself
};

void write_through_a_dying_host(AfterKill after) {
  TempDir dir;
  const fs::path cortex = dir / "cortex";
  const fs::path data = dir / "data";
  const std::map<std::string, std::optional<std::string>> env = {
      {"HOME", (dir / "home").string()},
      {"QUILLVANE_CONFIG_DIR", (dir / "config").string()},
      {"QUILLVANE_DATA_DIR", data.string()},
      {"QUILLVANE_CORTEX", std::nullopt},
      {"QUILLVANE_EMBEDDINGS", "off"},
      {"QUILLVANE_NO_UPDATE_CHECK", "1"},
      // Hosts the test loses track of leave on their own.
      {"QUILLVANE_HOST_IDLE_AFTER", "20"}};

  // One after another, so the first starts the host and the others join it.
  std::vector<ServeSession> sessions;
  for (int s = 0; s < kSessions; ++s) {
    auto session = ServeSession::start(quillvane_binary(),
                                       {"mcp", "serve", "--cortex", cortex.string(), "--client", "load-" + std::to_string(s)},
                                       env, dir / ("serve-" + std::to_string(s) + ".err"));
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->initialize(kCallLimit)) << read_text(dir / ("serve-" + std::to_string(s) + ".err"));
    sessions.push_back(std::move(*session));
  }
  for (int s = 0; s < kSessions; ++s)
    ASSERT_NE(read_text(dir / ("serve-" + std::to_string(s) + ".err")).find(" through the shared server"),
              std::string::npos)
        << "session " << s << " does not go through the host";
  const auto first_host = host::read_endpoint(data);
  ASSERT_TRUE(first_host);

  std::vector<std::vector<Outcome>> outcomes(kSessions, std::vector<Outcome>(kCallsPerSession, Outcome::pending));
  std::vector<std::vector<std::string>> reported_paths(kSessions, std::vector<std::string>(kCallsPerSession));
  std::vector<std::vector<std::string>> refusals(kSessions, std::vector<std::string>(kCallsPerSession));
  std::vector<std::string> first_refusal(kSessions);
  std::atomic<int> answered{0};
  std::vector<std::thread> writers;
  for (int s = 0; s < kSessions; ++s) {
    writers.emplace_back([&, s] {
      for (int c = 0; c < kCallsPerSession; ++c) {
        const nlohmann::json arguments = {
            {"title", "Shared plan " + std::to_string(c % kTitles)},
            {"content", "Step " + std::to_string(c) + " of session " + std::to_string(s) + ". " + marker(s, c)}};
        auto reply = sessions[s].call("write_memory", arguments, kCallLimit);
        if (!reply) {
          outcomes[s][c] = Outcome::unanswered;
        } else if (reply->contains("result") && !reply->at("result").value("isError", false)) {
          outcomes[s][c] = Outcome::succeeded;
          const auto text = reply->at("result").at("content").at(0).value("text", "");
          reported_paths[s][c] = nlohmann::json::parse(text, nullptr, false).value("path", "");
        } else {
          outcomes[s][c] = Outcome::refused;
          refusals[s][c] = reply->dump();
          if (first_refusal[s].empty()) first_refusal[s] = reply->dump();
        }
        ++answered;
      }
    });
  }

  // Midway, the host dies without any chance to clean up.
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (answered < kSessions * kCallsPerSession / 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
  StandInHost deaf;
  if (after == AfterKill::in_process) {
    EXPECT_TRUE(host::write_endpoint(deaf.endpoint("0.9.1"), data));
  }
  EXPECT_EQ(::kill(static_cast<pid_t>(first_host->pid), SIGKILL), 0);

  for (auto& writer : writers) writer.join();
  for (auto& session : sessions) EXPECT_EQ(session.finish(30s), 0);
  if (after == AfterKill::new_host) {
    const auto second_host = host::read_endpoint(data);
    EXPECT_TRUE(second_host && second_host->pid != first_host->pid) << "no new host took the killed one's place";
  }
  stop_host(data);

  const DiskCount disk = count_markers(cortex);
  const std::set<std::string> indexed = indexed_paths(cortex);
  int succeeded = 0, refused = 0, unanswered = 0, in_index = 0, doubled = 0, lost = 0, misplaced = 0;
  std::vector<int> refused_in(kSessions, 0);
  for (int s = 0; s < kSessions; ++s) {
    for (int c = 0; c < kCallsPerSession; ++c) {
      const std::string m = marker(s, c);
      const auto found = disk.notes_per_marker.find(m);
      const int notes = found == disk.notes_per_marker.end() ? 0 : found->second;
      if (notes > 1) {
        ++doubled;
        ADD_FAILURE() << m << " is in " << notes << " notes";
      }
      if (notes >= 1 && indexed.contains(disk.path_of_marker.at(m))) ++in_index;
      switch (outcomes[s][c]) {
        case Outcome::succeeded:
          ++succeeded;
          if (notes == 0) {
            ++lost;
            ADD_FAILURE() << m << " was reported written but is on no note";
          } else if (!indexed.contains(disk.path_of_marker.at(m))) {
            ADD_FAILURE() << m << " is in " << disk.path_of_marker.at(m) << ", which the index does not hold";
          } else if (notes == 1 && reported_paths[s][c] != disk.path_of_marker.at(m)) {
            ++misplaced;
            ADD_FAILURE() << m << " was reported at " << reported_paths[s][c] << " but is in "
                          << disk.path_of_marker.at(m);
          }
          break;
        case Outcome::refused:
          ++refused;
          ++refused_in[s];
          break;
        case Outcome::unanswered: ++unanswered; break;
        case Outcome::pending: ADD_FAILURE() << m << " never ran"; break;
      }
    }
  }
  int notes_on_disk = 0;
  for (const auto& [m, n] : disk.notes_per_marker) notes_on_disk += n;
  std::printf(
      "%s: write_memory calls %d: succeeded %d, failed with an error %d, unanswered %d; notes with a marker on disk "
      "%d, of them in the index %d; markers in more than one note %d; succeeded but lost %d, misplaced %d\n",
      after == AfterKill::new_host ? "host replaced" : "in-process after the kill", kSessions * kCallsPerSession, succeeded, refused, unanswered, notes_on_disk, in_index, doubled, lost, misplaced);
  for (int s = 0; s < kSessions; ++s)
    if (!first_refusal[s].empty()) std::printf("session %d, first failure: %s\n", s, first_refusal[s].c_str());
  // Every call is answered. A session has one call at a time, so the kill cuts off at most one
  // call of each: only that one may be refused, saying, when a new host serves on, that its
  // write may have been saved. (In-process, a call the kill did not cut off can still be refused
  // when four engines opening the cortex at once on a loaded machine meet "database is locked".)
  EXPECT_EQ(unanswered, 0);
  for (int s = 0; s < kSessions; ++s) {
    EXPECT_LE(refused_in[s], 1) << "session " << s;
    for (int c = 0; c < kCallsPerSession; ++c) {
      if (after == AfterKill::new_host && outcomes[s][c] == Outcome::refused) {
        EXPECT_NE(refusals[s][c].find("may have saved its write"), std::string::npos) << refusals[s][c];
      }
    }
  }
  for (int s = 0; s < kSessions; ++s) {
    // After the kill each session served on: through the new host, or in-process.
    const std::string err = read_text(dir / ("serve-" + std::to_string(s) + ".err"));
    const std::string agent = " as agent:load-" + std::to_string(s);
    if (after == AfterKill::in_process) {
      EXPECT_TRUE(err.ends_with(agent + "\n")) << "session " << s << " is not in-process";
    } else {
      EXPECT_TRUE(err.ends_with(agent + " through the shared server\n")) << "session " << s << " is not through a host";
      EXPECT_EQ(count_of(err, agent + " through the shared server\n"), 2) << "session " << s << " did not join again";
    }
  }
  if (::testing::Test::HasFailure())
    for (int s = 0; s < kSessions; ++s)
      std::printf("session %d stderr:\n%s", s, read_text(dir / ("serve-" + std::to_string(s) + ".err")).c_str());
}

TEST(HostSafety, WritesSurviveTheHostBeingKilledAndReplacedWithoutLossOrDoubles) {
  write_through_a_dying_host(AfterKill::new_host);
}

TEST(HostSafety, WritesSurviveTheHostBeingKilledAndFourEnginesTakingOverWithoutLossOrDoubles) {
  write_through_a_dying_host(AfterKill::in_process);
}

}  // namespace
}  // namespace qv::testing
