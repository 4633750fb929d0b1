/*
 * Decides at the end of an agent's turn whether to answer with a save reminder. stop_hook goes
 * through its reasons to stay quiet first, then reads the transcript and the line count stored for
 * the session, and counts the edits after that line. Only when a reminder is due does it prepare
 * the private folder, store the new line count and build the answer. The state file is thus the
 * one thing carried from one run to the next.
 */
#include "agents/hooks/stop_hook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

#include "agents/state/agent_settings.h"
#include "base/hash.h"
#include "base/read_file.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "core/folders.h"
#include "mcp/json_writer.h"
#include "platform/unique_fd.h"

namespace qv::hook {
namespace fs = std::filesystem;

// The extern declaration in the header gives this constant external linkage; a namespace-scope
// const would otherwise be visible in this source file only.
const std::string_view kSaveReminder =
    "Quillvane: files changed since anything was last saved to memory. If this work produced something a future "
    "session would need and could not get from the code or git history (a decision and why, a non-obvious cause "
    "or gotcha, a user preference, a stable fact with its source), save it now with write_memory, "
    "record_decision or add_fact; search_memory first to avoid duplicates. If nothing qualifies, just finish "
    "without mentioning this.";

namespace {

constexpr std::string_view kEditTools[] = {"Edit", "MultiEdit", "Write", "NotebookEdit"};
constexpr std::string_view kSaveTools[] = {"write_memory",    "append_to_note",  "record_decision",   "add_fact",
                                           "revalidate_fact", "retire_fact",     "deprecate_decision"};
constexpr std::string_view kOurPrefix = "mcp__quillvane__";

bool is_edit(std::string_view name) {
  for (auto t : kEditTools) {
    if (name == t) return true;
  }
  return false;
}

// The prefix is required, so "mcp__quillvane__add_fact" counts as a save while a bare "add_fact"
// or the same name from another server doesn't.
bool is_save(std::string_view name) {
  if (!name.starts_with(kOurPrefix)) return false;
  name.remove_prefix(kOurPrefix.size());
  for (auto t : kSaveTools) {
    if (name == t) return true;
  }
  return false;
}

// An empty variable counts as unset. Otherwise an empty XDG_STATE_HOME would lead to a relative
// path instead of falling through to the home folder.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

Failure io_failure(std::string context) { return Failure{std::move(context), {IoError::last().message}}; }

// The folder must be ours alone: a folder (not a link) owned by this user, closed to others.
std::expected<void, Failure> ensure_private(const fs::path& folder) {
  if (auto made = core::make_private_dir(folder); !made) {
    return failure("making " + folder.string(), {made.error().message()});
  }
  struct stat st{};
  // lstat looks at a link itself, so a link to a folder fails the directory test below instead of
  // passing as its target.
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(io_failure("looking at " + folder.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return failure(folder.string() + " is not a folder of this user; remove it and try again");
  }
  // 077 covers all group and other permissions. A folder of mode 0755 is closed to 0700 here
  // rather than refused.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return std::unexpected(io_failure("closing " + folder.string()));
  }
  return {};
}

// Anything that can't be read as a whole number gives 0, which means counting from the first line.
// The cost of a lost or damaged state file is at most an earlier reminder, never a failed hook.
std::size_t read_start(const fs::path& file) {
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return 0;
  auto text = lib::read_all(fd.get());
  if (!text) return 0;
  std::string_view t = unicode::trim(*text);
  // from_chars takes no plus sign, so one is dropped first: "+12" reads as 12.
  if (t.starts_with('+')) t.remove_prefix(1);
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // The number must fill the trimmed text, so "12x" gives 0 and not 12.
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return 0;
  return n;
}

// Truncating replaces the previous count, and a shorter write than asked for is reported as a
// failure, since a number cut short could still be read as a valid one.
std::expected<void, Failure> write_start(const fs::path& file, std::size_t lines) {
  platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return std::unexpected(io_failure("writing " + file.string()));
  std::string text = std::to_string(lines);
  if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    return std::unexpected(io_failure("writing " + file.string()));
  }
  return {};
}

}  // namespace

// Walks the tool calls in order and starts again from zero at each save. Edit, Edit, write_memory,
// Write gives 1. The call itself is what counts, not its result. A start beyond the last line, as
// with a transcript that has become shorter, gives 0.
std::size_t edits_since_last_save(const std::vector<std::string_view>& lines, std::size_t start) {
  std::size_t count = 0;
  for (std::size_t i = start; i < lines.size(); ++i) {
    // A cheap text search spares parsing the lines that can't hold a tool call. The quoted word
    // may also occur elsewhere in a record, so the block's type is still checked below.
    if (lines[i].find("\"tool_use\"") == std::string_view::npos) continue;
    auto record = json::parse(lines[i]);
    if (!record || !record->is_object()) continue;
    auto message = record->find("message");
    if (message == record->end() || !message->is_object()) continue;
    auto content = message->find("content");
    if (content == message->end() || !content->is_array()) continue;
    for (const auto& block : *content) {
      if (!block.is_object()) continue;
      auto type = block.find("type");
      if (type == block.end() || !type->is_string() || type->get_ref<const std::string&>() != "tool_use") continue;
      auto name = block.find("name");
      // A block without a string name leaves this empty, which matches neither list.
      std::string_view tool;
      if (name != block.end() && name->is_string()) tool = name->get_ref<const std::string&>();
      if (is_save(tool)) {
        count = 0;
      } else if (is_edit(tool)) {
        ++count;
      }
    }
  }
  return count;
}

// The lines are views into text, which must outlive them. Empty lines are kept, so that an index
// stays valid as a position in the transcript: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Without a line feed the rest of the text was the last line, and there is nothing left to
    // step over.
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::optional<fs::path> state_folder() {
  if (auto runtime = env("XDG_RUNTIME_DIR")) return fs::path(*runtime) / "quillvane-hooks";
  fs::path state;
  if (auto xdg = env("XDG_STATE_HOME")) {
    state = *xdg;
  } else if (auto home = core::home_dir()) {
    state = *home / ".local" / "state";
  } else {
    return std::nullopt;
  }
  return state / "quillvane" / "hooks";
}

// Hashing gives a name of fixed length and plain characters, whatever slashes or dots the session
// id contains.
std::string state_file_name(std::string_view session_id) { return core::sha256_hex(session_id) + ".stop"; }

std::expected<std::optional<std::string>, Failure> stop_hook(
    const std::optional<fs::path>& config, const std::optional<fs::path>& folder,
    const std::function<std::expected<std::string, std::string>()>& read_input) {
  if (config) {
    auto loaded = settings::load_agent_settings(*config);
    // Only settings that loaded, are present and say disabled end the hook here. A failed load
    // carries on as if agents were on.
    if (loaded && *loaded && !(*loaded)->enabled) return std::nullopt;
  }
  auto input = read_input();
  if (!input) return failure("reading the hook's input", {input.error()});
  if (!utf8::valid(*input)) return failure("reading the hook's input", {"stream did not contain valid UTF-8"});
  auto parsed = json::parse(*input);
  // Input that isn't a JSON object ends quietly, unlike input that can't be read or isn't valid
  // UTF-8, which is reported.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value& v = *parsed;
  auto active = v.find("stop_hook_active");
  // Claude Code sets this when the agent is already going on because of a stop hook. Blocking
  // again could keep the turn from ever ending.
  if (active != v.end() && active->is_boolean() && active->get<bool>()) return std::nullopt;
  auto session = v.find("session_id");
  auto transcript_path = v.find("transcript_path");
  if (session == v.end() || !session->is_string() || transcript_path == v.end() || !transcript_path->is_string()) {
    return std::nullopt;
  }
  auto transcript = lib::read_file(transcript_path->get<std::string>());
  if (!transcript || !utf8::valid(*transcript)) return std::nullopt;
  // Checked only after the transcript was read, so a missing state folder isn't reported for runs
  // that had nothing to count.
  if (!folder) return failure("no folder for the stop hook's state: set HOME");
  fs::path file = *folder / state_file_name(session->get<std::string>());
  std::size_t start = read_start(file);
  auto lines = split_lines(*transcript);
  // Below the threshold nothing is stored, so edits add up over turns: two now and one in the next
  // turn reach 3.
  if (edits_since_last_save(lines, start) < kEditThreshold) return std::nullopt;
  if (auto ok = ensure_private(*folder); !ok) return std::unexpected(ok.error());
  // Stored before the answer is given, because a reminder without a stored count would return at
  // the next stop for the same edits. The number is the length of the whole transcript: after 120
  // lines, the next count begins at index 120.
  if (auto ok = write_start(file, lines.size()); !ok) return std::unexpected(ok.error());
  json::Value answer = json::Value::object();
  answer["decision"] = "block";
  answer["reason"] = std::string(kSaveReminder);
  return json::write_compact(answer);
}

}  // namespace qv::hook
