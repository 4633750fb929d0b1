// The records that index queries hand to callers, and the row readers that build them, so that
// every note list and every search hit has the same fields filled the same way: NoteSummary (a
// note's row, with the effective status), SearchHit with its ScoreBreakdown, and the status
// weight that ranks notes in force above retired ones.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "core/access.h"
#include "core/sqlite.h"

namespace qv {

struct NoteSummary {
  std::string id;
  std::string path;
  std::string title;
  Folder folder = Folder::user;
  std::optional<std::string> kind;
  std::optional<std::string> status;  // the effective status
  std::optional<std::string> source;
  std::optional<std::string> created;
  std::optional<std::string> updated;
  std::optional<std::string> review_due;

  // Reads a row whose columns are index::SUMMARY_COLUMNS, column i into field i.
  static Result<NoteSummary> from_row(const sqlite::Statement& row);
  bool operator==(const NoteSummary&) const = default;
};

struct ScoreBreakdown {
  double keyword = 0;   // negated bm25: higher is better; 0 without a keyword match
  double semantic = 0;  // similarity to the query; 0 when found by keywords alone
  double boost = 1;     // the status weight
  bool operator==(const ScoreBreakdown&) const = default;
};

namespace index {
struct QuotedHits;
}

struct SearchHit {
  std::string note_id;
  std::string path;
  std::string title;
  Folder folder = Folder::user;
  std::optional<std::string> status;
  std::string heading_path;  // the chunk's; the title for hits that come from no chunk
  std::string snippet;
  double score = 0;      // comparable within one result list only
  double relevance = 0;  // 0 to 1
  ScoreBreakdown breakdown;
  std::vector<std::string> related_terms;
  // A hit from a chunk is quoted only once it is among the hits returned: until then these name
  // its chunk and, for a keyword hit, the full-text query that found it (0 and empty for every
  // other hit). A chunk's text can be long, and most hits ranked are never returned.
  std::int64_t quote_chunk = 0;
  std::string quote_query;
  std::shared_ptr<const index::QuotedHits> quote_hits;  // the chunk's hits, when its search kept them
  bool operator==(const SearchHit&) const = default;
};

// JSON forms: every key always written (absent values as null), except `related_terms` of a
// hit, which is left out when empty; a number that is not finite is written as null.
void to_json(nlohmann::ordered_json& j, const NoteSummary& s);
void to_json(nlohmann::ordered_json& j, const SearchHit& h);

namespace index {

// A valid fact whose review date lies before SQLite's date('now') (UTC) reads "needs-review";
// every other status passes through. Used wherever a status is selected for a caller.
inline constexpr std::string_view EFFECTIVE_STATUS =
    "CASE WHEN n.folder = 'facts' AND n.status = 'valid' AND n.review_due IS NOT NULL AND n.review_due < "
    "date('now') THEN 'needs-review' ELSE n.status END";

// The ten note columns of every note list, over the notes table named n.
inline const std::string SUMMARY_COLUMNS = "n.id, n.path, n.title, n.folder, n.kind, " + std::string(EFFECTIVE_STATUS) +
                                           ", n.source, n.created, n.updated, n.review_due";

// The filter every note query carries: notes in assets are not notes to the readers.
inline constexpr std::string_view NOTE_FILTER = "(n.folder != 'assets')";

// The ranking multiplier of a status, by exact text: "valid", "accepted" 1.15; "proposed",
// "needs-review" 0.9; "retired", "superseded", "deprecated" 0.6; anything else or none 1.0.
double status_weight(std::optional<std::string_view> status);

// Hit readers; columns by position as named.
// id, path, title, folder, status, heading_path, chunk id, bm25; not yet quoted.
Result<SearchHit> keyword_hit_from_row(const sqlite::Statement& row);
// The same from the first seven columns, with the chunk's bm25 rank known already.
Result<SearchHit> keyword_hit_from_row(const sqlite::Statement& row, double rank);
// id, path, title, folder, status, heading_path, chunk id; with the chunk's similarity and the
// span (best - mean) and mean of the similarities scored. Quoted later, from its chunk's text.
Result<SearchHit> semantic_hit_from_row(const sqlite::Statement& row, float similarity, double span, double mean);
// id, path, title, folder, status, first chunk text (or NULL): a filter-only listing hit.
Result<SearchHit> listing_hit_from_row(const sqlite::Statement& row);
// id, path, title, folder, status, first chunk text (or NULL): a superseded predecessor.
Result<SearchHit> predecessor_hit_from_row(const sqlite::Statement& row);

// Runs a statement (prepared afresh) whose select list is SUMMARY_COLUMNS with the given
// parameters and reads every row; the list is whole or an error.
template <typename... Args>
Result<std::vector<NoteSummary>> summaries(sqlite::Connection& db, std::string_view sql, const Args&... args);

// One hit per note: the first hit of each note, replaced in place by a later one of strictly
// higher score; then a stable sort by score, highest first.
std::vector<SearchHit> best_hit_per_note(std::vector<SearchHit> hits);

// Reads every row of a prepared, bound statement with SUMMARY_COLUMNS.
Result<std::vector<NoteSummary>> read_summaries(sqlite::Statement& st);

template <typename... Args>
Result<std::vector<NoteSummary>> summaries(sqlite::Connection& db, std::string_view sql, const Args&... args) {
  auto st = QV_TRY(db.prepare(sql));
  QV_TRY_VOID(st.bind(args...));
  return read_summaries(st);
}

}  // namespace index
}  // namespace qv
