// The engine client's readers of the host's reply records, one per reply kind of the operation
// API, into the core's own record types. Each takes the whole reply body and gives the record
// or the JSON reader's message (fault and place); the operation calls turn a refusal into the
// client's unreachable error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/index/graph.h"
#include "core/index/lease.h"
#include "core/index/reads.h"
#include "core/index/records.h"
#include "core/ops/moves.h"
#include "core/ops/reading.h"
#include "core/ops/trash.h"
#include "core/ops/tree.h"
#include "core/usage.h"

namespace qv::client {

// The answer of the operation `info` about the cortex a request names.
struct Info {
  std::string root;
  std::string today;
  EmbeddingStatus embedding;
  std::optional<index::Lease> lease;
};

template <typename T>
using Decoded = std::expected<T, std::string>;

Decoded<Info> read_info(std::string_view body);
Decoded<std::vector<TreeEntry>> read_tree(std::string_view body);
Decoded<NoteView> read_note_view(std::string_view body);
Decoded<NoteSummary> read_note_summary(std::string_view body);
Decoded<std::optional<NoteSummary>> read_found_note(std::string_view body);  // null: none
Decoded<std::vector<NoteSummary>> read_note_list(std::string_view body);
Decoded<Moved> read_moved(std::string_view body);
Decoded<std::vector<TrashItem>> read_trash(std::string_view body);
Decoded<std::vector<SearchHit>> read_hits(std::string_view body);
Decoded<std::optional<index::Passage>> read_passage(std::string_view body);  // null: none
Decoded<Graph> read_graph(std::string_view body);
Decoded<std::vector<TagCount>> read_tags(std::string_view body);
Decoded<UsageReport> read_usage(std::string_view body);
Decoded<std::string> read_text(std::string_view body);     // one JSON string
Decoded<std::uint64_t> read_count(std::string_view body);  // one unsigned integer
Decoded<void> read_null(std::string_view body);            // the literal null
// null, or an array of exactly two unsigned integers.
Decoded<std::optional<std::pair<std::uint64_t, std::uint64_t>>> read_progress_pair(std::string_view body);

}  // namespace qv::client
