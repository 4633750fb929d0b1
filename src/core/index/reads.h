// The read side of the index outside search: note lists (dated, recent, outgoing links,
// backlinks), a note's tags, one heading section as a Passage, and the stored paths and file
// stamps the sync compares with the disk. Every note list selects SUMMARY_COLUMNS (the
// effective status in place of the stored one) and leaves out notes in assets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "core/access.h"
#include "core/index/index.h"
#include "core/index/records.h"

namespace qv::index {

// One heading section of a note.
struct Passage {
  std::string note_id;
  std::string path;
  std::string title;
  std::string heading_path;
  std::string text;  // the section's chunk texts, trimmed, joined by blank lines
  bool operator==(const Passage&) const = default;
};
// {"note_id", "path", "title", "heading_path", "text"} in this order.
void to_json(nlohmann::ordered_json& j, const Passage& p);

// Notes with a created date, oldest first.
Result<std::vector<NoteSummary>> dated_notes(Index& index);
// The most recently updated (else created) notes, of one folder or all; k clamped to 1..200.
Result<std::vector<NoteSummary>> recent(Index& index, std::optional<Folder> folder, std::size_t k);
// The notes a note links to, and the notes that link to it: each once, never the note itself,
// ordered by title.
Result<std::vector<NoteSummary>> outgoing(Index& index, std::string_view note_id);
Result<std::vector<NoteSummary>> backlinks(Index& index, std::string_view note_id);
// A note's tags in stored order.
Result<std::vector<std::string>> note_tags(Index& index, std::string_view note_id);
// The chunks of a note under exactly `heading_path`, shortened to `max_chars`; none when there are none.
Result<std::optional<Passage>> passage(Index& index, std::string_view note_id, std::string_view heading_path,
                                       std::size_t max_chars);
// Every stored path, assets included.
Result<std::vector<std::string>> all_paths(Index& index);
// Whether a note is stored at each of `paths`, in their order.
Result<std::vector<bool>> stored_at(Index& index, std::span<const std::string> paths);
// path -> (mtime_ns, size) of the stamps recorded for the note's current content.
using FileStamps = std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>>;
Result<FileStamps> file_stamps(Index& index);
// path -> content hash of the notes that have no such stamp: those indexed one at a time as they
// were written (a stamp is only recorded by a full sync, once a file has settled).
using StoredHashes = std::unordered_map<std::string, std::string>;
Result<StoredHashes> unstamped_hashes(Index& index);

}  // namespace qv::index
