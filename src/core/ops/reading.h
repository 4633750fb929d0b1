// The read side of an open cortex: notes with their links, lists, tags, the graph, passages,
// the embedding state and the lease; plus what a cortex folder holds, read without an engine.
// Each operation makes all its index lookups under one holding of the index lock and reads
// files or asks the embedder only after releasing it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "core/access.h"
#include "core/index/graph.h"
#include "core/index/index.h"
#include "core/index/lease.h"
#include "core/index/note_problems.h"
#include "core/index/reads.h"
#include "core/index/records.h"

namespace qv {

class Cortex;

struct NoteView {
  NoteSummary summary;
  std::string content;  // the whole file, front matter included
  bool writable = false;
  std::vector<std::string> tags;
  std::vector<NoteSummary> backlinks;
  std::vector<NoteSummary> outgoing;
};
void to_json(nlohmann::ordered_json& j, const NoteView& v);

struct EmbeddingStatus {
  std::optional<std::string> model;  // none without an embedder
  std::uint64_t embedded = 0;
  std::uint64_t total = 0;
};
void to_json(nlohmann::ordered_json& j, const EmbeddingStatus& s);

struct CortexSummary {
  bool indexed = false;
  std::uint64_t notes = 0;
  std::uint64_t memories = 0;
  std::uint64_t decisions = 0;
  std::uint64_t facts = 0;
  std::uint64_t links = 0;
  std::uint64_t facts_due = 0;
  std::optional<std::string> updated;
};
// Every key in field order; `updated` null when absent.
void to_json(nlohmann::ordered_json& j, const CortexSummary& s);

// The note an id, path, title or file name names. NotFound with the reference unchanged;
// AccessDenied "<path> is not a note" for a Markdown file under assets/.
Result<NoteView> read_note(Cortex& cortex, const Actor& actor, std::string_view reference);
// Like read_note's lookup; none when nothing (or only an asset) matches.
Result<std::optional<NoteSummary>> find_note(Cortex& cortex, std::string_view reference);
// Newest first; a limit of 0 counts as 1, at most 200.
Result<std::vector<NoteSummary>> recent(Cortex& cortex, std::optional<Folder> folder, std::size_t limit);
Result<std::vector<NoteSummary>> facts_due(Cortex& cortex);
Result<std::vector<NoteSummary>> dated_notes(Cortex& cortex);
Result<std::vector<TagCount>> tags(Cortex& cortex);
Result<Graph> graph(Cortex& cortex);
Result<Graph> graph_with_assets(Cortex& cortex);
Result<std::optional<index::Passage>> passage(Cortex& cortex, std::string_view note_id, std::string_view heading_path,
                                       std::size_t max_chars);
Result<EmbeddingStatus> embedding_status(Cortex& cortex);
Result<std::optional<index::Lease>> lease_holder(Cortex& cortex);

namespace core {
// The cortex's index opened read-only, or none when the folder has no index (or one without
// notes); IndexTooNew and other open errors are returned.
Result<std::optional<index::Index>> open_existing_index(const std::filesystem::path& root);
Status has_index(const std::filesystem::path& root);
Result<CortexSummary> cortex_summary(const std::filesystem::path& root);
// The note files the cortex's index could not take as they are (none without an index).
Result<std::vector<index::NoteProblem>> note_problems(const std::filesystem::path& root);
}  // namespace core

}  // namespace qv
