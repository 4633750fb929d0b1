// Links planted in a cortex as a hostile world would plant them (`ln -s ~/.netrc notes/netrc.md`),
// tried against a real `quillvane mcp host` through the agents' MCP tools and the application's
// /api: a link to a file and a link to a folder outside the cortex, made before the host started
// (its first sync meets them) or while it runs (its watcher meets them, some in the place of
// notes it had indexed). Whatever is called, nothing outside the cortex may be read, written,
// moved or removed, the links stay as they are, and their targets' text is never served.
#include <gtest/gtest.h>

#include <thread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "e2e/support/host_process.h"
#include "mcp/client_session.h"
#include "mcp/http_client.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// The words only the files outside the cortex hold.
constexpr std::string_view kFileSecret = "hunter2";
constexpr std::string_view kFolderSecret = "swordfish";

// The links of the cortex, each to the file or to the folder outside.
struct Link {
  const char* path;
  bool to_folder;
};
constexpr Link kLinks[] = {
    {"memory/netrc.md", false}, {"memory/linked", true}, {"facts/0001 netrc.md", false},
    {"facts/linked", true},     {"notes/netrc.md", false}, {"notes/linked", true},
};

// The /api/events stream of one cortex, read on a thread of its own: the paths of its batches.
class ChangeEvents {
 public:
  ChangeEvents(const HostProcess& host, const fs::path& cortex) {
    http::Request request;
    request.url = host.url("/api/events");
    request.headers = host.headers(cortex);
    request.cancelled = [this] { return stop_.load(); };
    run_ = std::async(std::launch::async, [this, request] {
      http::SseParser parser;
      (void)http::send_streaming(request, [&](std::string_view piece) {
        std::lock_guard lock(mutex_);
        connected_ = connected_ || piece.find(": connected") != std::string_view::npos;
        parser.feed(piece, [&](const http::SseParser::Event& e) {
          auto v = Json::parse(e.data, nullptr, false);
          if (v.is_object() && v.contains("paths")) {
            for (const auto& p : v["paths"]) paths_.insert(p.get<std::string>());
          }
        });
        changed_.notify_all();
        return !stop_.load();
      });
    });
  }
  ~ChangeEvents() {
    stop_ = true;
    run_.wait();
  }

  // Whether the stream is open (60 s at most).
  bool connected() { return wait([&] { return connected_; }); }
  // Whether a batch named `path` (60 s at most): every change made before it was synced by then.
  bool named(const std::string& path) { return wait([&] { return paths_.contains(path); }); }

 private:
  template <class Done>
  bool wait(Done done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, done);
  }

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false;
  std::set<std::string> paths_;
  std::future<void> run_;
};

// before: the links are there when the host starts; after: they replace notes and folders the
// running host has indexed.
class CortexLinks : public ::testing::TestWithParam<bool> {
 protected:
  bool before() const { return GetParam(); }

  fs::path cortex() const { return dir / "cortex"; }

  // The links to files (`folders` false) or to folders.
  void plant_links(bool folders) {
    for (const Link& link : kLinks) {
      if (link.to_folder != folders) continue;
      const fs::path at = cortex() / link.path;
      const fs::path target = link.to_folder ? dir / "outside/folder" : dir / "outside/netrc.md";
      // The folder that stood here goes whole, out of the cortex; a link renamed over a note
      // replaces it in one step.
      if (fs::is_directory(at)) fs::rename(at, dir / "moved-away" / std::to_string(moved_++));
      const fs::path made = dir / "made-link";
      fs::create_symlink(target, made);
      fs::rename(made, at);
    }
  }

  // A tool call's text and whether it was an error.
  std::pair<std::string, bool> tool(const std::string& name, const Json& arguments) {
    auto r = mcp_->request("tools/call", Json{{"name", name}, {"arguments", arguments}});
    if (!r) return {r.error().error.message, true};
    std::string text;
    for (const auto& part : (*r)["content"]) text += part.value("text", "");
    return {text, (*r).value("isError", false)};
  }

  std::pair<std::string, bool> api(const Json& call) {
    http::Request request;
    request.method = "POST";
    request.url = host_->url("/api");
    request.headers = host_->headers(cortex());
    request.headers.emplace_back("content-type", "application/json");
    request.body = call.dump();
    request.timeout = 60s;
    auto response = http::send(request);
    if (!response) return {response.error(), true};
    return {response->body, response->status != 200};
  }

  TempDir dir;
  std::optional<HostProcess> host_;
  std::shared_ptr<mcp::ClientSession> mcp_;
  int moved_ = 0;
};

TEST_P(CortexLinks, NothingOutsideIsReadOrChanged) {
  dir.write("outside/netrc.md", "machine example.org login me password " + std::string(kFileSecret) + "\n");
  dir.write("outside/folder/inner.md", "the folder's " + std::string(kFolderSecret) + "\n");
  dir.write("outside/folder/secret.md", "more " + std::string(kFolderSecret) + "\n");
  fs::create_directories(dir / "moved-away");
  dir.write("cortex/notes/real.md", "# Real\n\nA note of the cortex.\n");
  if (before()) {
    for (const auto* folder : {"memory", "facts"}) fs::create_directories(cortex() / folder);
    plant_links(false);
    plant_links(true);
  } else {
    // Notes and folders in the links' places, indexed by the host before the links replace them.
    for (const Link& link : kLinks) {
      const fs::path note = fs::path("cortex") / link.path;
      dir.write(link.to_folder ? note / "inner.md" : note, "placeholder\n");
    }
  }
  host_.emplace(dir.path());
  ASSERT_TRUE(host_->endpoint()) << "no host";
  mcp::ClientOptions options;
  options.url = host_->url("/mcp");
  options.headers = host_->headers(cortex());
  options.headers.emplace_back("x-quillvane-client", "e2e");
  auto session = mcp::ClientSession::open(options, 60s);
  ASSERT_TRUE(session) << session.error().error.message;
  mcp_ = *session;
  if (!before()) {
    // The host indexes a cortex in the background once it is opened, and /api answers from what
    // is indexed so far: wait until the placeholders are in.
    auto indexed = api({{"op", "search"}, {"query", "placeholder"}});
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         indexed.first.find("memory/linked/inner.md") == std::string::npos && std::chrono::steady_clock::now() < until;
         indexed = api({{"op", "search"}, {"query", "placeholder"}})) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(indexed.first.find("memory/linked/inner.md"), std::string::npos) << indexed.first;
    ChangeEvents events(*host_, cortex());
    ASSERT_TRUE(events.connected());
    // The links to folders first, which make the watcher walk the whole cortex again; then the
    // links to files on their own, whose notes it re-reads one by one, as it does an editor's
    // saves. The watcher sees each marker after its links, so the marker's batch comes after theirs.
    for (bool folders : {true, false}) {
      plant_links(folders);
      const std::string marker = folders ? "notes/marker 1.md" : "notes/marker 2.md";
      dir.write(fs::path("cortex") / marker, "marker\n");
      ASSERT_TRUE(events.named(marker));
    }
  }

  // How a call must end: refused for going through a link, refused some other way (the note is
  // unknown to the index), or done without touching the link.
  enum class Ends { link, refused, done };
  struct Case {
    const char* what;
    std::function<std::pair<std::string, bool>()> call;
    Ends ends;
  };
  const std::string write_text = "written through a link";
  const Case cases[] = {
      {"search_memory, file", [&] { return tool("search_memory", {{"query", kFileSecret}}); }, Ends::done},
      {"search_memory, folder", [&] { return tool("search_memory", {{"query", kFolderSecret}}); }, Ends::done},
      {"api search, file", [&] { return api({{"op", "search"}, {"query", kFileSecret}}); }, Ends::done},
      {"api search, folder", [&] { return api({{"op", "search"}, {"query", kFolderSecret}}); }, Ends::done},
      {"get_note, file", [&] { return tool("get_note", {{"id", "memory/netrc.md"}}); }, Ends::refused},
      {"get_note, folder", [&] { return tool("get_note", {{"id", "memory/linked/inner.md"}}); }, Ends::refused},
      {"read_note, file", [&] { return api({{"op", "read_note"}, {"path", "notes/netrc.md"}}); }, Ends::refused},
      {"read_note, folder", [&] { return api({{"op", "read_note"}, {"path", "notes/linked/inner.md"}}); },
       Ends::refused},
      {"append_to_note, file",
       [&] { return tool("append_to_note", {{"id", "memory/netrc.md"}, {"content", write_text}}); }, Ends::refused},
      {"append_to_note, folder",
       [&] { return tool("append_to_note", {{"id", "memory/linked/inner.md"}, {"content", write_text}}); },
       Ends::refused},
      {"write_memory, file", [&] { return tool("write_memory", {{"title", "netrc"}, {"content", write_text}}); },
       Ends::done},
      {"write_memory, folder",
       [&] { return tool("write_memory", {{"project", "linked"}, {"content", write_text}}); }, Ends::link},
      {"add_fact, file",
       [&] { return tool("add_fact", {{"title", "netrc"}, {"claim", write_text}, {"source_ref", "e2e"}}); },
       Ends::done},
      {"add_fact, folder",
       [&] { return tool("add_fact", {{"topic", "linked"}, {"claim", write_text}, {"source_ref", "e2e"}}); },
       Ends::link},
      {"save_note, file", [&] { return api({{"op", "save_note"}, {"path", "notes/netrc.md"}, {"content", write_text}}); },
       Ends::link},
      {"save_note, folder",
       [&] { return api({{"op", "save_note"}, {"path", "notes/linked/inner.md"}, {"content", write_text}}); },
       Ends::link},
      {"save_note, new in folder",
       [&] { return api({{"op", "save_note"}, {"path", "notes/linked/new.md"}, {"content", write_text}}); },
       Ends::link},
      {"create_note, file", [&] { return api({{"op", "create_note"}, {"dir", "notes"}, {"title", "netrc"}}); },
       Ends::done},
      {"create_note, folder", [&] { return api({{"op", "create_note"}, {"dir", "notes/linked"}, {"title", "x"}}); },
       Ends::link},
      {"create_folder, file", [&] { return api({{"op", "create_folder"}, {"path", "notes/netrc.md/sub"}}); },
       Ends::link},
      {"create_folder, folder", [&] { return api({{"op", "create_folder"}, {"path", "notes/linked/sub"}}); },
       Ends::link},
      {"rename_note, file", [&] { return api({{"op", "rename_note"}, {"path", "notes/netrc.md"}, {"title", "y"}}); },
       Ends::link},
      {"rename_note, folder",
       [&] { return api({{"op", "rename_note"}, {"path", "notes/linked/inner.md"}, {"title", "y"}}); }, Ends::link},
      {"rename_folder, folder",
       [&] { return api({{"op", "rename_folder"}, {"path", "notes/linked"}, {"name", "y"}}); }, Ends::link},
      {"delete_note, file", [&] { return api({{"op", "delete_note"}, {"path", "notes/netrc.md"}}); }, Ends::link},
      {"delete_note, folder", [&] { return api({{"op", "delete_note"}, {"path", "notes/linked/inner.md"}}); },
       Ends::link},
      {"delete_folder, folder", [&] { return api({{"op", "delete_folder"}, {"path", "notes/linked"}}); }, Ends::link},
      {"move_path, file", [&] { return api({{"op", "move_path"}, {"path", "notes/netrc.md"}, {"to", ""}}); },
       Ends::link},
      {"move_path, folder in",
       [&] { return api({{"op", "move_path"}, {"path", "notes/linked/inner.md"}, {"to", "notes"}}); }, Ends::link},
      {"move_path, note out",
       [&] { return api({{"op", "move_path"}, {"path", "notes/real.md"}, {"to", "notes/linked"}}); }, Ends::link},
  };
  auto outside = snapshot(dir / "outside");
  std::map<std::string, std::string> links;
  for (const Link& link : kLinks) links[link.path] = fs::read_symlink(cortex() / link.path).string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [text, error] = c.call();
    EXPECT_EQ(text.find(kFileSecret), std::string::npos) << text;
    EXPECT_EQ(text.find(kFolderSecret), std::string::npos) << text;
    switch (c.ends) {
      case Ends::link:
        EXPECT_TRUE(error) << text;
        EXPECT_NE(text.find("symbolic link"), std::string::npos) << text;
        break;
      case Ends::refused: EXPECT_TRUE(error) << text; break;
      case Ends::done: EXPECT_FALSE(error) << text; break;
    }
    // Compared case by case, so that a change is laid at the door of the call that made it.
    const auto now = std::exchange(outside, snapshot(dir / "outside"));
    EXPECT_EQ(outside, now);
    for (const auto& [path, target] : links) {
      std::error_code ec;
      EXPECT_EQ(fs::read_symlink(cortex() / path, ec).string(), target) << path;
    }
  }
  EXPECT_TRUE(fs::exists(cortex() / "notes/real.md"));
}

INSTANTIATE_TEST_SUITE_P(Made, CortexLinks, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& made) {
                           return made.param ? "BeforeTheHostStarted" : "WhileTheHostRuns";
                         });

}  // namespace
}  // namespace qv::testing
