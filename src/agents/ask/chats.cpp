/*
 * Stores each chat as one JSON file under a root folder and reads it back whole or as a short
 * summary. Loading, saving and removing go through the same id check before a file name is built,
 * while listing walks the folder and skips what it can't parse. Nothing is cached, so a call sees
 * the files as they are on disk. Removing is a move into a trash folder under the same root.
 */
#include "agents/ask/chats.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "agents/state/json_file.h"
#include "base/atomic_write.h"

namespace qv::chats {
namespace {

namespace fs = std::filesystem;

fs::path folder(const fs::path& root) { return root / ".quillvane" / "chats"; }

// Dots and slashes are refused, so an id such as "../x" can't lead out of the chats folder.
bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// A JSON integer within the signed 64-bit range; 0 for anything else.
std::int64_t integer(const json::Value& chat, const char* key) {
  auto it = chat.find(key);
  if (it == chat.end()) return 0;
  // Unsigned numbers are tested first because the library counts them as integers too, and reading
  // one above the signed maximum would wrap: 9223372036854775808 gives 0 here, not a negative
  // time.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    return v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(v) : 0;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

void ignoring(const fs::path& file) {
  const std::string line = "quillvane: ignoring chat " + file.string() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

json::Value to_json(const Summary& s) {
  json::Value j = json::Value::object();
  j["id"] = s.id;
  j["title"] = s.title;
  j["created"] = s.created;
  j["updated"] = s.updated;
  j["turns"] = s.turns;
  return j;
}

std::expected<fs::path, Failure> path(const fs::path& root, std::string_view id) {
  if (!valid_id(id)) return std::unexpected(Failure{std::string(id) + " isn't a chat id", {}});
  return folder(root) / (std::string(id) + ".json");
}

std::optional<Summary> read_summary(const fs::path& file) {
  auto text = lib::read_json_text(lib::JsonFile{file});
  std::optional<json::Value> chat;
  if (text && *text) {
    if (auto parsed = json::parse(**text)) chat = std::move(*parsed);
  }
  if (!chat) {
    ignoring(file);
    return std::nullopt;
  }
  if (file.filename().empty()) return std::nullopt;
  Summary s;
  // The id comes from the file name, not the content: "ab-1.json" gives "ab-1". JSON that isn't an
  // object still yields a summary, with an empty title and zeros.
  s.id = file.stem().string();
  if (chat->is_object()) {
    if (auto it = chat->find("title"); it != chat->end() && it->is_string()) s.title = it->get<std::string>();
    s.created = integer(*chat, "created");
    s.updated = integer(*chat, "updated");
    if (auto it = chat->find("turns"); it != chat->end() && it->is_array()) s.turns = it->size();
  }
  return s;
}

std::vector<Summary> list(const fs::path& root) {
  std::vector<Summary> out;
  std::error_code ec;
  fs::directory_iterator it(folder(root), ec);
  // A folder that can't be opened, such as one not yet created, counts as no chats.
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path file = it->path();
    if (file.extension() != ".json") continue;
    if (auto summary = read_summary(file)) out.push_back(std::move(*summary));
  }
  std::stable_sort(out.begin(), out.end(), [](const Summary& a, const Summary& b) { return a.updated > b.updated; });
  return out;
}

std::expected<json::Value, Failure> load(const fs::path& root, std::string_view id) {
  auto file = path(root, id);
  if (!file) return std::unexpected(file.error());
  const std::string missing = "No chat " + std::string(id);
  auto text = lib::read_json_text(lib::JsonFile{*file});
  // Unreadable and blank files both report as missing; only the unreadable one carries a cause.
  if (!text) return std::unexpected(Failure{missing, {text.error().text()}});
  if (!*text) return std::unexpected(Failure{missing, {}});
  auto parsed = json::parse(**text);
  if (!parsed) return std::unexpected(Failure{FileError::invalid(file->string(), parsed.error().text()).text(), {}});
  return std::move(*parsed);
}

std::expected<void, Failure> save(const fs::path& root, std::string_view id, const json::Value& chat) {
  auto file = path(root, id);
  if (!file) return std::unexpected(file.error());
  if (auto written = lib::write_json_value(lib::JsonFile{*file, false}, chat); !written)
    return std::unexpected(Failure{written.error().text(), {}});
  return {};
}

std::expected<void, Failure> remove(const fs::path& root, std::string_view id) {
  auto file = path(root, id);
  if (!file) return std::unexpected(file.error());
  const fs::path trash = root / ".trash" / ".quillvane-chats";
  std::error_code ec;
  fs::create_directories(trash, ec);
  if (ec) return std::unexpected(Failure{IoError::from_errno(ec.value()).message, {}});
  // The move itself tests whether a name is free, so no separate check can go stale in between.
  // With "a.json" and "a.2.json" taken, the third try moves to "a.3.json".
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? std::string(id) + ".json" : std::string(id) + "." + std::to_string(n) + ".json";
    auto moved = lib::rename_no_replace(*file, trash / name);
    if (moved) return {};
    // Only a taken name leads to another try; another kind of error could repeat for every name
    // and keep the loop going.
    if (moved.error().kind != IoKind::already_exists) return std::unexpected(Failure{moved.error().message, {}});
  }
}

}  // namespace qv::chats
