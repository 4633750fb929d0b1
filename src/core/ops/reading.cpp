/*
 * Answers questions about a cortex along two paths. With an open Cortex, a function takes the
 * index lock, runs its queries and lets the guard release the lock on return; read_note and
 * embedding_status use an inner block to release it earlier, before they turn to a file or the
 * embedder. The functions in `core` take just a root folder and go through open_existing_index,
 * which opens the database read-only and gives none, not an error, when there is no index.
 */
#include "core/ops/reading.h"

#include <nlohmann/json.hpp>

#include "core/cortex.h"
#include "core/embed/embedder.h"
#include "core/index/lookups.h"

namespace qv {

namespace {

// The lookup of read_note and find_note: by id or path first, then by title or file name.
Result<std::optional<NoteSummary>> lookup(index::Index& index, std::string_view reference) {
  // The order matters when one note's title equals another's id or path: the exact reference wins.
  // The caller must hold the index lock across both queries.
  auto by_id = QV_TRY(index::note_summary(index, reference));
  if (by_id) return by_id;
  return index::find_note(index, reference);
}

// A person may write user notes alone, an agent the three managed folders; assets are writable by
// neither. True for an agent on a decision or a fact does not mean that append_to_note takes it,
// for that refuses both.
bool writable_by(const Actor& actor, Folder folder) {
  if (actor.is_human()) return folder == Folder::user;
  return folder == Folder::memory || folder == Folder::decisions || folder == Folder::facts;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const NoteView& v) {
  j = nlohmann::ordered_json::object();
  j["summary"] = v.summary;
  j["content"] = v.content;
  j["writable"] = v.writable;
  j["tags"] = v.tags;
  j["backlinks"] = v.backlinks;
  j["outgoing"] = v.outgoing;
}

void to_json(nlohmann::ordered_json& j, const EmbeddingStatus& s) {
  j = nlohmann::ordered_json::object();
  // Written as null rather than left out, so the keys are the same with and without an embedder.
  j["model"] = s.model ? nlohmann::ordered_json(*s.model) : nlohmann::ordered_json(nullptr);
  j["embedded"] = s.embedded;
  j["total"] = s.total;
}

void to_json(nlohmann::ordered_json& j, const CortexSummary& s) {
  j = nlohmann::ordered_json::object();
  j["indexed"] = s.indexed;
  j["notes"] = s.notes;
  j["memories"] = s.memories;
  j["decisions"] = s.decisions;
  j["facts"] = s.facts;
  j["links"] = s.links;
  j["facts_due"] = s.facts_due;
  j["updated"] = s.updated ? nlohmann::ordered_json(*s.updated) : nlohmann::ordered_json(nullptr);
}

Result<NoteView> read_note(Cortex& cortex, const Actor& actor, std::string_view reference) {
  NoteView view;
  {
    // The queries share one lock, so summary, links and tags describe the same state of the index.
    // The text is read after the release and may already be newer.
    auto index = cortex.lock_index();
    auto found = QV_TRY(lookup(*index, reference));
    if (!found) return fail(CoreError::not_found(std::string(reference)));
    if (found->folder == Folder::assets) return fail(CoreError::access_denied(found->path + " is not a note"));
    // `found` is moved from here, so the queries below take the id from `view.summary`.
    view.summary = std::move(*found);
    view.backlinks = QV_TRY(index::backlinks(*index, view.summary.id));
    view.outgoing = QV_TRY(index::outgoing(*index, view.summary.id));
    view.tags = QV_TRY(index::note_tags(*index, view.summary.id));
  }
  view.content = QV_TRY(cortex.read_text(view.summary.path));
  view.writable = writable_by(actor, view.summary.folder);
  return view;
}

Result<std::optional<NoteSummary>> find_note(Cortex& cortex, std::string_view reference) {
  auto index = cortex.lock_index();
  auto found = QV_TRY(lookup(*index, reference));
  if (found && found->folder == Folder::assets) return std::nullopt;
  return found;
}

Result<std::vector<NoteSummary>> recent(Cortex& cortex, std::optional<Folder> folder, std::size_t limit) {
  auto index = cortex.lock_index();
  return index::recent(*index, folder, limit);
}

Result<std::vector<NoteSummary>> facts_due(Cortex& cortex) {
  auto index = cortex.lock_index();
  // The status must stay the same text that cortex_summary counts, or this list and its
  // `facts_due` number would disagree.
  return index::list_notes(*index, Folder::facts, "needs-review");
}

Result<std::vector<NoteSummary>> dated_notes(Cortex& cortex) {
  auto index = cortex.lock_index();
  return index::dated_notes(*index);
}

Result<std::vector<TagCount>> tags(Cortex& cortex) {
  auto index = cortex.lock_index();
  return index::graph_cached(*index);
}

Result<Graph> graph(Cortex& cortex) {
  auto index = cortex.lock_index();
  return index::graph_snapshot(*index);
}

Result<Graph> graph_with_assets(Cortex& cortex) {
  auto index = cortex.lock_index();
  // Both steps run under one lock, so the asset nodes join a graph that the index still matches.
  auto notes = QV_TRY(index::graph_snapshot(*index));
  return index::add_asset_nodes(*index, std::move(notes), cortex);
}

Result<std::optional<index::Passage>> passage(Cortex& cortex, std::string_view note_id, std::string_view heading_path,
                                       std::size_t max_chars) {
  auto index = cortex.lock_index();
  return index::passage(*index, note_id, heading_path, max_chars);
}

Result<EmbeddingStatus> embedding_status(Cortex& cortex) {
  EmbeddingStatus status;
  {
    auto index = cortex.lock_index();
    // One statement fetches both counts, so they belong together: with 80 of 100 chunks embedded
    // it yields 80 and 100.
    auto counts = QV_TRY(index->db().prepare_cached(
        "SELECT (SELECT COUNT(*) FROM chunk_vectors), (SELECT COUNT(*) FROM chunks)"));
    if (QV_TRY(counts.step())) {
      status.embedded = static_cast<std::uint64_t>(QV_TRY(counts.get<std::int64_t>(0)));
      status.total = static_cast<std::uint64_t>(QV_TRY(counts.get<std::int64_t>(1)));
    }
    // A statement left in mid-step would keep its read open in SQLite, so it is reset while the
    // lock is still held.
    counts.reset();
  }
  if (cortex.embedder()) status.model = cortex.embedder()->model_id();
  return status;
}

Result<std::optional<index::Lease>> lease_holder(Cortex& cortex) {
  auto index = cortex.lock_index();
  return index::read_lease(*index);
}

namespace core {

Result<std::optional<index::Index>> open_existing_index(const std::filesystem::path& root) {
  auto path = root / ".quillvane" / "index.sqlite";
  std::error_code ec;
  // A check that fails, as in an unreadable folder, counts as no index too.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto index = QV_TRY(index::open_read_only(path));
  if (!QV_TRY(index::has_notes_table(index))) return std::nullopt;
  return std::optional<index::Index>(std::move(index));
}

Status has_index(const std::filesystem::path& root) {
  QV_TRY_VOID(open_existing_index(root));
  return {};
}

Result<CortexSummary> cortex_summary(const std::filesystem::path& root) {
  // The defaults are the answer for a folder without an index. `indexed` turns true only once the
  // queries have succeeded, since a failing one returns early with its error.
  CortexSummary summary;
  auto index = QV_TRY(open_existing_index(root));
  if (!index) return summary;
  auto g = QV_TRY(index::graph_snapshot(*index));
  summary.updated = QV_TRY(index::last_updated(*index));
  // A node adds to the count of its folder, and a fact under review to `facts_due` as well: three
  // facts, one marked "needs-review", give 3 and 1. Assets are not counted.
  for (const auto& node : g.nodes) {
    switch (node.folder) {
      case Folder::memory: ++summary.memories; break;
      case Folder::decisions: ++summary.decisions; break;
      case Folder::facts:
        ++summary.facts;
        if (node.status == "needs-review") ++summary.facts_due;
        break;
      case Folder::user: ++summary.notes; break;
      case Folder::assets: break;
    }
  }
  summary.links = g.edges.size();
  summary.indexed = true;
  return summary;
}

Result<std::vector<index::NoteProblem>> note_problems(const std::filesystem::path& root) {
  auto index = QV_TRY(open_existing_index(root));
  if (!index) return std::vector<index::NoteProblem>{};
  return index::note_problems(*index);
}

}  // namespace core

}  // namespace qv
