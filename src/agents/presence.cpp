// Session presence files: writing, the heartbeat, and listing the live sessions.
#include "agents/presence.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <sstream>

#include "base/atomic_write.h"
#include "base/clock.h"
#include "core/folders.h"
#include "core/note/path_text.h"
#include "mcp/json_fields.h"
#include "mcp/json_reader.h"
#include "mcp/json_writer.h"
#include "platform/thread_name.h"

namespace qv::presence {
namespace fs = std::filesystem;

namespace {

// Three default heartbeats of 20 s: a record written at second 0 still counts at second 60, so two
// missed rewrites do not end a session.
constexpr std::chrono::seconds kLiveWindow{60};
// Spares a burst of tool calls one disk write each.
constexpr std::chrono::seconds kCallRewriteGap{5};

bool process_exists(std::uint32_t pid) {
  // kill() takes 0 and negative ids as process groups, so both are kept out: 4294967295 cast to
  // pid_t would be -1, which addresses every process the caller may signal. Signal 0 delivers
  // nothing and only checks that the target exists.
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) return false;
  // EPERM: it exists but belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  // An empty file sets the fail bit on `buf`, not the bad bit on `in`, so it comes back as empty
  // text and only a real read error gives none.
  if (in.bad()) return std::nullopt;
  return buf.str();
}

}  // namespace

Presence Presence::create(std::string client, std::string cortex, std::string version) {
  Presence p;
  p.pid = static_cast<std::uint32_t>(::getpid());
  p.client = std::move(client);
  p.version = std::move(version);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  p.exe = ec ? std::string() : core::path_text(exe);
  p.cortex = std::move(cortex);
  // A successful call clears `ec`, so a failure to read the program path does not cost the folder
  // as well.
  fs::path cwd = fs::current_path(ec);
  if (!ec) p.cwd = core::path_text(cwd);
  p.started = now_stamp();
  // Copied, not read from the clock again, so a new record has two equal stamps.
  p.seen = p.started;
  return p;
}

std::string Presence::serialize() const { return json::write_pretty(to_value()); }

json::Value Presence::to_value() const {
  json::Value v = json::Value::object();
  v["pid"] = pid;
  v["client"] = client;
  v["client_info"] = json::or_null(client_info);
  v["version"] = version;
  v["exe"] = exe;
  v["cortex"] = cortex;
  v["cwd"] = json::or_null(cwd);
  v["started"] = started;
  v["seen"] = seen;
  v["last_call"] = json::or_null(last_call);
  v["via"] = json::or_null(via);
  return v;
}

std::expected<std::optional<Presence>, std::string> Presence::parse(std::string_view text) {
  // Empty text passes as well, since all_of holds for an empty range. The cast is needed because
  // isspace is undefined for negative char values.
  if (std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error().text());
  if (!value->is_object()) return std::unexpected(json::invalid_type(*value, "struct Presence"));
  const json::Value& v = *value;
  Presence p;
  // Both field readers return the error text, so nullopt means success here.
  auto text_field = [&](const char* key, std::string& out) -> std::optional<std::string> {
    if (!v.contains(key)) return json::missing_field(key);
    auto s = json::read_string(v[key]);
    if (!s) return s.error();
    out = *s;
    return std::nullopt;
  };
  auto optional_field = [&](const char* key, std::optional<std::string>& out) -> std::optional<std::string> {
    // An absent key and a null one mean the same, so a record without `via` still parses.
    if (!v.contains(key) || v[key].is_null()) return std::nullopt;
    auto s = json::read_string(v[key]);
    if (!s) return s.error();
    out = *s;
    return std::nullopt;
  };
  if (!v.contains("pid")) return std::unexpected(json::missing_field("pid"));
  auto pid = json::read_unsigned(v["pid"], 0xFFFFFFFFu, "u32");
  if (!pid) return std::unexpected(pid.error());
  p.pid = static_cast<std::uint32_t>(*pid);
  // The list is evaluated from left to right before the loop starts: all ten fields are read, and
  // the first failure in this order is the one reported.
  for (auto err : {text_field("client", p.client), optional_field("client_info", p.client_info),
                   text_field("version", p.version), text_field("exe", p.exe),
                   text_field("cortex", p.cortex), optional_field("cwd", p.cwd),
                   text_field("started", p.started), text_field("seen", p.seen),
                   optional_field("last_call", p.last_call), optional_field("via", p.via)}) {
    if (err) return std::unexpected(*err);
  }
  return p;
}

std::string now_stamp() { return core::now_rfc3339(); }

Status write(const fs::path& path, const Presence& record) {
  auto written = lib::write_atomic(path, record.serialize(), lib::FileAccess::owner_only);
  if (!written) return fail(CoreError::io(written.error()));
  return {};
}

// announce() writes the file just before it builds the guard, so the 5 s gap is counted from
// construction.
PresenceGuard::PresenceGuard(fs::path path, Presence record)
    : path_(std::move(path)), record_(std::move(record)), last_write_(std::chrono::steady_clock::now()) {}

PresenceGuard::~PresenceGuard() { end(); }

void PresenceGuard::end() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the heartbeat cannot test the flag, miss the wake-up and then sleep
    // a whole interval.
    stopping_ = true;
  }
  // The lock is already released here: the heartbeat must take it again to leave its wait, and
  // joining while holding it would deadlock.
  wake_.notify_all();
  // Waiting for the heartbeat means no write under way can bring the file back after this.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  std::error_code ec;
  // The error is dropped because the file may be gone already, as when the destructor runs after
  // an explicit end().
  fs::remove(path_, ec);
}

Presence PresenceGuard::record() const {
  std::lock_guard lock(mutex_);
  return record_;
}

void PresenceGuard::rewrite_locked() {
  // Keeps a call that arrives after end() from creating the file again.
  if (stopping_) return;
  record_.seen = now_stamp();
  // Set whether or not the write succeeds, so a failed write also starts the 5 s gap.
  last_write_ = std::chrono::steady_clock::now();
  (void)write(path_, record_);
}

bool PresenceGuard::written_within_locked(std::chrono::seconds span) const {
  return std::chrono::steady_clock::now() - last_write_ < span;
}

void PresenceGuard::note_call() {
  std::lock_guard lock(mutex_);
  // Must be read before the next line fills `last_call`, or no call would ever count as the first.
  bool first = !record_.last_call;
  record_.last_call = now_stamp();
  // After the first call, calls rewrite the file at most once per 5 s; the heartbeat or a later
  // call carries the new stamp.
  if (!first && written_within_locked(kCallRewriteGap)) return;
  rewrite_locked();
}

void PresenceGuard::set_client_info(std::string info, bool force) {
  std::lock_guard lock(mutex_);
  record_.client_info = std::move(info);
  // The new info is already in `record_`, so a skipped write only delays it until the next
  // rewrite.
  if (!force && written_within_locked(kCallRewriteGap)) return;
  rewrite_locked();
}

void PresenceGuard::set_via(std::optional<std::string> via) {
  std::lock_guard lock(mutex_);
  record_.via = std::move(via);
  rewrite_locked();
}

void PresenceGuard::heartbeat(std::chrono::milliseconds interval) {
  platform::set_thread_name("quillvane-presence");
  // The lock is held except while waiting, so `record_` cannot change during a rewrite; callers of
  // the other methods wait for the disk meanwhile.
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, interval, [&] { return stopping_; })) rewrite_locked();
}

Result<std::shared_ptr<PresenceGuard>> announce(const fs::path& run_dir, Presence record,
                                                std::chrono::milliseconds heartbeat) {
  QV_TRY_VOID(core::make_private_dir(run_dir));
  fs::path path = run_dir / (std::to_string(::getpid()) + ".json");
  // The first write comes before the guard and its thread, so a failure here leaves nothing to
  // stop.
  QV_TRY_VOID(write(path, record));
  std::shared_ptr<PresenceGuard> guard(new PresenceGuard(path, std::move(record)));
  try {
    // The thread gets a plain pointer: a shared one would keep the guard alive from its own
    // thread, and the destructor that stops it would never run. The pointer stays valid because
    // end() joins the thread before the members go.
    guard->thread_ = std::thread([g = guard.get(), heartbeat] { g->heartbeat(heartbeat); });
  } catch (const std::system_error& e) {
    // The file stays and ages out of every listing.
    return fail(CoreError::io(IoError::from_errno(e.code().value(), "starting the presence heartbeat")));
  }
  return guard;
}

std::vector<Presence> live_sessions(const fs::path& run_dir) {
  std::vector<Presence> live;
  std::error_code ec;
  fs::directory_iterator it(run_dir, ec);
  if (ec) return live;
  const std::int64_t now = core::unix_now();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    // Only "<name>.json": temporary files of atomic writes and anything else are left alone.
    if (path.extension() != ".json") continue;
    std::optional<Presence> record;
    // Text that cannot be read, is blank or does not parse leaves `record` empty, and the file is
    // then removed below.
    if (auto text = read_whole(path)) {
      if (auto parsed = Presence::parse(*text)) record = std::move(*parsed);
    }
    bool is_live = false;
    if (record) {
      auto seen = core::parse_rfc3339(record->seen);
      // A stamp far in the future comes from a broken clock or a forged file, never from a
      // session that is alive now; a session whose process is gone is over however fresh its
      // last stamp.
      is_live = seen && now - *seen <= kLiveWindow.count() && *seen - now <= kLiveWindow.count() &&
                process_exists(record->pid);
    }
    if (is_live) {
      live.push_back(std::move(*record));
    } else {
      std::error_code ignored;
      // If a stalled session loses its file here, its next rewrite brings it back, since each
      // write holds the whole record.
      fs::remove(path, ignored);
    }
  }
  std::stable_sort(live.begin(), live.end(), [](const Presence& a, const Presence& b) {
    // Compared as text, which is time order for stamps of one fixed-width UTC form.
    if (a.started != b.started) return a.started < b.started;
    return a.pid < b.pid;
  });
  return live;
}

}  // namespace qv::presence
