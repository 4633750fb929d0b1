// Session presence: every running `mcp serve` process keeps one small JSON file in the data
// folder's `run` folder, named after its process id, so that the host, the command line and the
// desktop programs can list the agent sessions without talking to them. The file is rewritten
// atomically (mode 0600, in 0700 folders) by the session's heartbeat every 20 s and on tool calls;
// readers drop files that are stale, from the far future, unreadable, or whose process is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "mcp/json_reader.h"

namespace qv::presence {

// One session, as its presence file holds it. The JSON form has all eleven keys in this order;
// absent optional values are written as null.
struct Presence {
  std::uint32_t pid = 0;
  std::string client;                      // the agent name the server was started with
  std::optional<std::string> client_info;  // "<client name> <client version>" once initialized
  std::string version;                     // of the serving program
  std::string exe;                         // the serving program's path; "" when unknown
  std::string cortex;                      // absolute cortex path, display form
  std::optional<std::string> cwd;          // the server's current folder
  std::string started;                     // RFC 3339 UTC
  std::string seen;                        // RFC 3339 UTC of the file's last write
  std::optional<std::string> last_call;    // RFC 3339 UTC of the last tool call
  std::optional<std::string> via;          // "app" while calls go through the shared host

  // A new record for this process: its id, program path and current folder, `started` and
  // `seen` both now, the optional fields absent.
  static Presence create(std::string client, std::string cortex, std::string version);

  // The file's text: two-space indented JSON, no final line break.
  std::string serialize() const;
  // The record as a JSON object (all eleven keys).
  json::Value to_value() const;
  // Reads a file's text. Empty or blank text is no record (nullopt); anything that is not a
  // valid record (not JSON, a required key missing, a value of the wrong type) is an error.
  static std::expected<std::optional<Presence>, std::string> parse(std::string_view text);

  bool operator==(const Presence&) const = default;
};

// The current UTC time as "2026-03-01T12:00:05Z".
std::string now_stamp();

// Writes the record to `path`, replacing the file atomically, readable by its owner only.
Status write(const std::filesystem::path& path, const Presence& record);

// What announcing gives the serving process. While it lives, a heartbeat thread
// ("quillvane-presence") rewrites the file every interval; dropping it stops the thread (waiting
// for a write under way, so the file cannot come back) and deletes the file. Thread-safe.
class PresenceGuard {
 public:
  ~PresenceGuard();
  PresenceGuard(const PresenceGuard&) = delete;
  PresenceGuard& operator=(const PresenceGuard&) = delete;

  const std::filesystem::path& path() const { return path_; }
  Presence record() const;

  // A tool was called now: `last_call` is set; the file is rewritten at once for the session's
  // first call, otherwise only when at least 5 s passed since its last write.
  void note_call();
  // The MCP client's "name version": rewritten at once when `force`, else under the 5 s rule.
  void set_client_info(std::string info, bool force);
  // "app" while calls go through the shared host, none otherwise; always rewrites the file.
  void set_via(std::optional<std::string> via);
  // Ends the session now (the destructor's work, for a process about to end without running
  // destructors): the heartbeat stops and the file is deleted; later calls write nothing.
  void end();

 private:
  friend Result<std::shared_ptr<PresenceGuard>> announce(const std::filesystem::path&, Presence,
                                                         std::chrono::milliseconds);
  PresenceGuard(std::filesystem::path path, Presence record);
  // Under the lock: refreshes `seen`, notes the write instant and rewrites the file, ignoring a
  // failure (the next write carries the record).
  void rewrite_locked();
  bool written_within_locked(std::chrono::seconds span) const;
  void heartbeat(std::chrono::milliseconds interval);

  const std::filesystem::path path_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  Presence record_;
  std::chrono::steady_clock::time_point last_write_;
  std::thread thread_;
};

// Announces the session: creates the run folder (0700) when missing, writes the record to
// "<pid>.json" in it and starts the heartbeat. Errors: the folder, the first write or the thread
// could not be made (Io); no thread runs then.
Result<std::shared_ptr<PresenceGuard>> announce(
    const std::filesystem::path& run_dir, Presence record,
    std::chrono::milliseconds heartbeat = std::chrono::seconds(20));

// The live sessions of the run folder, sorted by `started`, then `pid`. A file is live when its
// `seen` parses, is at most 60 s old and at most 60 s in the future, and its process still
// exists; every other "*.json" file (stale, unreadable, invalid) is deleted. Never fails: a
// missing or unreadable folder gives an empty list and creates nothing.
std::vector<Presence> live_sessions(const std::filesystem::path& run_dir);

}  // namespace qv::presence
