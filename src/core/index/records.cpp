/*
 * Turns result rows into note summaries and search hits, and both into JSON with a fixed key
 * order. Columns are read by position, so each reader relies on its query selecting them in the
 * expected order. The hit readers share the first five columns and differ in how they fill score,
 * relevance and breakdown, with the note's status supplying a weight. Merging comes last: it
 * reduces the scored hits to one per note and sorts them.
 */
#include "core/index/records.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/index/text.h"

namespace qv {

namespace {

// A folder name that is not recognised becomes Folder::user instead of failing the whole row.
Result<Folder> folder_column(const sqlite::Statement& row, int col) {
  const auto name = QV_TRY(row.get<std::string>(col));
  return index::folder_kind_from_name(name).value_or(Folder::user);
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// JSON has no spelling for NaN or infinity, so they are written as null.
nlohmann::ordered_json number(double v) {
  return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
}

// The five leading columns every hit reader shares: id, path, title, folder, status.
Result<SearchHit> hit_head(const sqlite::Statement& row) {
  SearchHit h;
  h.note_id = QV_TRY(row.get<std::string>(0));
  h.path = QV_TRY(row.get<std::string>(1));
  h.title = QV_TRY(row.get<std::string>(2));
  h.folder = QV_TRY(folder_column(row, 3));
  h.status = QV_TRY(row.get<std::optional<std::string>>(4));
  return h;
}

// A note without any chunk gives NULL here, which ends up as the snippet of an empty text.
Result<std::string> first_chunk_snippet(const sqlite::Statement& row, int col) {
  const auto text = QV_TRY(row.get<std::optional<std::string>>(col));
  return index::clip_snippet(text.value_or(""), 200);
}

}  // namespace

// The positions 0 to 9 must follow the order of SUMMARY_COLUMNS; a change to either needs the same
// change in the other.
Result<NoteSummary> NoteSummary::from_row(const sqlite::Statement& row) {
  NoteSummary s;
  s.id = QV_TRY(row.get<std::string>(0));
  s.path = QV_TRY(row.get<std::string>(1));
  s.title = QV_TRY(row.get<std::string>(2));
  s.folder = QV_TRY(folder_column(row, 3));
  s.kind = QV_TRY(row.get<std::optional<std::string>>(4));
  s.status = QV_TRY(row.get<std::optional<std::string>>(5));
  s.source = QV_TRY(row.get<std::optional<std::string>>(6));
  s.created = QV_TRY(row.get<std::optional<std::string>>(7));
  s.updated = QV_TRY(row.get<std::optional<std::string>>(8));
  s.review_due = QV_TRY(row.get<std::optional<std::string>>(9));
  return s;
}

void to_json(nlohmann::ordered_json& j, const NoteSummary& s) {
  j = nlohmann::ordered_json::object();
  j["id"] = s.id;
  j["path"] = s.path;
  j["title"] = s.title;
  j["folder"] = std::string(folder_name(s.folder));
  j["kind"] = optional_text(s.kind);
  j["status"] = optional_text(s.status);
  j["source"] = optional_text(s.source);
  j["created"] = optional_text(s.created);
  j["updated"] = optional_text(s.updated);
  j["review_due"] = optional_text(s.review_due);
}

void to_json(nlohmann::ordered_json& j, const SearchHit& h) {
  j = nlohmann::ordered_json::object();
  j["note_id"] = h.note_id;
  j["path"] = h.path;
  j["title"] = h.title;
  j["folder"] = std::string(folder_name(h.folder));
  j["status"] = optional_text(h.status);
  j["heading_path"] = h.heading_path;
  j["snippet"] = h.snippet;
  j["score"] = number(h.score);
  j["relevance"] = number(h.relevance);
  nlohmann::ordered_json b = nlohmann::ordered_json::object();
  b["keyword"] = number(h.breakdown.keyword);
  b["semantic"] = number(h.breakdown.semantic);
  b["boost"] = number(h.breakdown.boost);
  j["breakdown"] = std::move(b);
  // The key is left out altogether when there are no terms, unlike the optional texts, which
  // appear as null.
  if (!h.related_terms.empty()) j["related_terms"] = h.related_terms;
}

namespace index {

// Multiplies a hit's score: above 1 lifts a note, below 1 lowers it. The comparison is exact, so a
// status in another letter case, like an unknown or absent one, is neutral at 1.0.
double status_weight(std::optional<std::string_view> status) {
  if (!status) return 1.0;
  if (*status == "valid" || *status == "accepted") return 1.15;
  if (*status == "proposed" || *status == "needs-review") return 0.9;
  if (*status == "retired" || *status == "superseded" || *status == "deprecated") return 0.6;
  return 1.0;
}

// Takes the rank from column 7; the overload with a `rank` argument never reads that column, so
// its rows need not have it.
Result<SearchHit> keyword_hit_from_row(const sqlite::Statement& row) {
  return keyword_hit_from_row(row, QV_TRY(row.get<double>(7)));
}

Result<SearchHit> keyword_hit_from_row(const sqlite::Statement& row, double rank) {
  auto h = QV_TRY(hit_head(row));
  h.heading_path = QV_TRY(row.get<std::string>(5));
  h.quote_chunk = QV_TRY(row.get<std::int64_t>(6));
  const double w = status_weight(h.status);
  // Lower ranks are better, so the sign is flipped to make larger scores better. A rank of -4 on
  // an "accepted" note gives keyword 4 and score 4 * 1.15 = 4.6.
  const double keyword = -rank;
  h.score = keyword * w;
  h.relevance = 0;
  h.breakdown = {keyword, 0, w};
  return h;
}

Result<SearchHit> semantic_hit_from_row(const sqlite::Statement& row, float similarity, double span, double mean) {
  auto h = QV_TRY(hit_head(row));
  h.heading_path = QV_TRY(row.get<std::string>(5));
  h.quote_chunk = QV_TRY(row.get<std::int64_t>(6));
  const double w = status_weight(h.status);
  const double s = similarity;
  h.score = w * s;
  // Relevance is the distance above the mean in units of `span`, weighted and held within 0 to 1.
  // Similarity 0.75 with mean 0.5 and span 0.5 gives 0.5, or 0.3 for a "retired" note. A span near
  // zero would make the division meaningless, so every such hit counts as fully relevant.
  h.relevance = span > 0.000001 ? std::clamp((s - mean) / span * w, 0.0, 1.0) : 1.0;
  h.breakdown = {0, s, w};
  return h;
}

// For notes listed without a text match: the score is 0 and relevance is full, while the status
// weight is still shown in the breakdown.
Result<SearchHit> listing_hit_from_row(const sqlite::Statement& row) {
  auto h = QV_TRY(hit_head(row));
  h.heading_path = h.title;
  h.snippet = QV_TRY(first_chunk_snippet(row, 5));
  const double w = status_weight(h.status);
  h.score = 0;
  h.relevance = 1.0;
  h.breakdown = {0, 0, w};
  return h;
}

Result<SearchHit> predecessor_hit_from_row(const sqlite::Statement& row) {
  auto h = QV_TRY(hit_head(row));
  h.heading_path = h.title;
  h.snippet = QV_TRY(first_chunk_snippet(row, 5));
  h.score = 0;
  h.relevance = 0;
  // The boost is a fixed 1.0, so the note's status plays no part in these numbers.
  h.breakdown = {0, 0, 1.0};
  return h;
}

// Steps the statement to its end, so its parameters must be bound beforehand.
Result<std::vector<NoteSummary>> read_summaries(sqlite::Statement& st) {
  std::vector<NoteSummary> out;
  while (QV_TRY(st.step())) out.push_back(QV_TRY(NoteSummary::from_row(st)));
  return out;
}

std::vector<SearchHit> best_hit_per_note(std::vector<SearchHit> hits) {
  std::vector<SearchHit> kept;
  std::unordered_map<std::string, std::size_t> at;
  for (auto& h : hits) {
    // `at` holds positions in `kept`, not pointers, since those would dangle when the vector
    // grows. Scores A 2, B 3, A 5 leave A 5 in the first slot and B 3 in the second. On equal
    // scores the earlier hit stays.
    const auto [it, fresh] = at.try_emplace(h.note_id, kept.size());
    if (fresh) {
      kept.push_back(std::move(h));
    } else if (h.score > kept[it->second].score) {
      kept[it->second] = std::move(h);
    }
  }
  // IEEE 754 total order, larger first; stable for equal scores.
  std::stable_sort(kept.begin(), kept.end(), [](const SearchHit& a, const SearchHit& b) {
    // A plain `>` would not be a valid ordering if a score were NaN, and stable_sort requires one;
    // strong_order ranks every double.
    return std::strong_order(a.score, b.score) == std::strong_ordering::greater;
  });
  return kept;
}

}  // namespace index
}  // namespace qv
