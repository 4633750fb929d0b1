/*
 * Answers single-purpose questions about stored notes with SQL run on the index that is handed in.
 * The single-note lookups share one helper, which binds one text and turns the first row, if there
 * is one, into a summary. The functions in the index namespace take no lock themselves; the
 * cortex-level entry point takes it around its query. "No match" comes back as an empty optional,
 * an empty container or 0, apart from errors, and only that entry point turns it into NotFound.
 */
#include "core/index/lookups.h"

#include <charconv>

#include "core/cortex.h"
#include "core/note/note_meta.h"

namespace qv {

namespace index {
namespace {

const std::string kById = "SELECT " + SUMMARY_COLUMNS + " FROM notes n WHERE n.id = ?1 OR n.path = ?1 LIMIT 1";
// The comparison `n.title_key = ?1` yields 1 or 0, so DESC puts title matches ahead of notes that
// match by stem alone. The path then breaks ties, which makes LIMIT 1 pick the same note every
// time.
const std::string kByKey = "SELECT " + SUMMARY_COLUMNS +
                           " FROM notes n WHERE n.title_key = ?1 OR n.stem_key = ?1\n"
                           "             ORDER BY n.title_key = ?1 DESC, n.path LIMIT 1";
const std::string kList = "SELECT " + SUMMARY_COLUMNS + " FROM notes n WHERE " + std::string(NOTE_FILTER) +
                          " AND n.folder = ?1 AND (" + std::string(EFFECTIVE_STATUS) + ") = ?2\n             ORDER BY n.path";

// Three outcomes: an error from SQLite, an empty optional when no row matches, or the summary.
// `sql` must take exactly one parameter and select SUMMARY_COLUMNS, as NoteSummary::from_row reads
// by position.
Result<std::optional<NoteSummary>> one_summary(Index& index, const std::string& sql, std::string_view arg) {
  auto st = QV_TRY(index.db().prepare_cached(sql));
  QV_TRY_VOID(st.bind(arg));
  if (!QV_TRY(st.step())) return std::optional<NoteSummary>{};
  return std::optional<NoteSummary>(QV_TRY(NoteSummary::from_row(st)));
}

}  // namespace

Result<std::optional<NoteSummary>> note_summary(Index& index, std::string_view id_or_path) {
  return one_summary(index, kById, id_or_path);
}

Result<std::optional<NoteSummary>> find_note(Index& index, std::string_view reference) {
  return one_summary(index, kByKey, note::path_stem(reference));
}

Result<std::vector<NoteSummary>> list_notes(Index& index, Folder folder, std::string_view status) {
  return summaries(index.db(), kList, folder_name(folder), status);
}

// Unlike find_note, this takes `key` as it is, so the caller must pass a finished lookup key.
// Several notes may share it; all their paths come back, in no set order.
Result<std::vector<std::string>> resolve_by_key(Index& index, std::string_view key) {
  auto st = QV_TRY(index.db().prepare_cached("SELECT path FROM notes WHERE stem_key = ?1 OR title_key = ?1"));
  QV_TRY_VOID(st.bind(key));
  std::vector<std::string> out;
  while (QV_TRY(st.step())) out.push_back(QV_TRY(st.get<std::string>(0)));
  return out;
}

Result<std::optional<std::string>> last_updated(Index& index) {
  // MAX without GROUP BY gives one row even for an empty table, holding NULL; reading it as an
  // optional turns that into none.
  auto st = QV_TRY(index.db().prepare("SELECT MAX(updated) FROM notes"));
  if (!QV_TRY(st.step())) return std::optional<std::string>{};
  return st.get<std::optional<std::string>>(0);
}

Result<std::unordered_map<std::string, std::string>> created_dates(Index& index) {
  auto st = QV_TRY(index.db().prepare("SELECT path, created FROM notes WHERE created IS NOT NULL"));
  std::unordered_map<std::string, std::string> out;
  while (QV_TRY(st.step())) out[QV_TRY(st.get<std::string>(0))] = QV_TRY(st.get<std::string>(1));
  return out;
}

std::optional<std::uint32_t> leading_number(std::string_view name) {
  std::size_t n = 0;
  while (n < name.size() && name[n] >= '0' && name[n] <= '9') ++n;
  if (n == 0) return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + n, v);
  // Digits that overflow 32 bits make from_chars report an error: "0042-x.md" gives 42, while
  // "4294967296-x.md" gives none rather than a wrapped number.
  if (ec != std::errc() || end != name.data() + n) return std::nullopt;
  return v;
}

Result<std::uint32_t> paths_in_folder(Index& index, Folder folder) {
  auto st = QV_TRY(index.db().prepare("SELECT path FROM notes WHERE folder = ?1"));
  QV_TRY_VOID(st.bind(folder_name(folder)));
  // The maximum is taken over parsed numbers, not over text: "9-a.md" and "10-b.md" give 10,
  // though "9" sorts after "10" as text.
  std::uint32_t best = 0;
  while (QV_TRY(st.step())) {
    // Read as a blob-tolerant text: a file name that is not UTF-8 is skipped, not an error.
    if (st.is_null(0)) continue;
    const auto path = st.get<std::string>(0);
    if (!path) continue;
    const auto slash = path->rfind('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(*path) : std::string_view(*path).substr(slash + 1);
    if (const auto n = leading_number(name)) best = std::max(best, *n);
  }
  return best;
}

}  // namespace index

Result<NoteSummary> note_view(Cortex& cortex, std::string_view id_or_path) {
  std::optional<NoteSummary> found;
  {
    // The inner block ends the lock's life before the result is examined, so the index is not held
    // while the error or the summary is returned.
    auto index = cortex.lock_index();
    found = QV_TRY(index::note_summary(*index, id_or_path));
  }
  if (!found) return fail(CoreError::not_found(std::string(id_or_path)));
  return std::move(*found);
}

}  // namespace qv
