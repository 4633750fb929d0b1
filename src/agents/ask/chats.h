// The chats of the AI panel, one JSON file per chat in the cortex's .quillvane/chats folder, so
// they travel with the cortex. The page owns a chat's content; this store keeps it unchanged,
// checks the id (so a name never leaves the folder), lists chats with a short summary, and moves
// deleted chats to .trash/.quillvane-chats without ever replacing an earlier deleted one.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "mcp/json_reader.h"

namespace qv::chats {

struct Summary {
  std::string id;
  std::string title;
  std::int64_t created = 0;  // ms since the epoch
  std::int64_t updated = 0;
  std::uint64_t turns = 0;
  bool operator==(const Summary&) const = default;
};
// {"id", "title", "created", "updated", "turns"}
json::Value to_json(const Summary& s);

// The chat file of `id` in the cortex at `root`. Errors: "<id> isn't a chat id" unless the id is
// 1 to 64 ASCII letters, digits or "-".
std::expected<std::filesystem::path, Failure> path(const std::filesystem::path& root, std::string_view id);

// Every chat, newest `updated` first (ties in folder order); an empty list without a folder.
// A file that is not a chat is left out with a notice on standard error.
std::vector<Summary> list(const std::filesystem::path& root);
// The summary of one chat file; none when it is missing, blank, unreadable or not JSON.
std::optional<Summary> read_summary(const std::filesystem::path& file);

// The chat as saved. Errors: the id; "No chat <id>" (missing or blank; unreadable, with the
// read error as cause); the file error of a file that is not JSON.
std::expected<json::Value, Failure> load(const std::filesystem::path& root, std::string_view id);
// Replaces the chat whole (pretty, two spaces, no final line break). Errors: the id; the write's.
std::expected<void, Failure> save(const std::filesystem::path& root, std::string_view id, const json::Value& chat);
// Moves the chat into the trash, as "<id>.json" or, when that is taken by an earlier deleted
// chat, "<id>.2.json", "<id>.3.json"... Errors: the id; the file system's.
std::expected<void, Failure> remove(const std::filesystem::path& root, std::string_view id);

}  // namespace qv::chats
