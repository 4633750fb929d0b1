/*
 * Keeps one row per file and kind of problem, so recording a problem again replaces the earlier
 * one and clearing one kind leaves the other. The writers expect the table to exist, so
 * add_note_problems has to run first on a writable index. The two list readers check for the table
 * themselves and return an empty list without it.
 */
#include "core/index/note_problems.h"

namespace qv::index {
namespace {

constexpr std::string_view kTable = R"sql(
CREATE TABLE IF NOT EXISTS note_problems (
  path TEXT NOT NULL,
  kind TEXT NOT NULL,
  problem TEXT NOT NULL,
  PRIMARY KEY (path, kind)
) WITHOUT ROWID;
)sql";

// The two kinds of problem; a file has at most one of each.
constexpr std::string_view kUnread = "read";
// Both kind values are stored in the table and used to find rows again, so changing one would
// leave existing rows out of reach of the deletes.
constexpr std::string_view kFrontmatter = "frontmatter";

}  // namespace

Status add_note_problems(sqlite::Connection& db) {
  // Checked first: the statement would otherwise wait for the write lock on every open.
  if (QV_TRY(table_exists(db, "note_problems"))) return {};
  return db.execute_script(kTable);
}

// Only an I/O error of kind invalid_data gets the fixed wording; every other error keeps its own
// message. record_unread adds the "not read: " prefix.
std::string unread_reason(const CoreError& error) {
  if (error.kind() == CoreError::Kind::Io && error.io_kind() == IoKind::invalid_data) return "not valid UTF-8";
  return error.message();
}

Status record_unread(sqlite::Connection& db, std::string_view path, std::string_view reason) {
  QV_TRY(db.execute_cached("INSERT OR REPLACE INTO note_problems (path, kind, problem) VALUES (?1, ?2, ?3)", path,
                           kUnread, "not read: " + std::string(reason)));
  return {};
}

Result<bool> any_unread(sqlite::Connection& db) {
  auto st = QV_TRY(db.prepare_cached("SELECT 1 FROM note_problems WHERE kind = ?1 LIMIT 1"));
  QV_TRY_VOID(st.bind(kUnread));
  // A row means at least one unread file, so the result of step is the answer; LIMIT 1 stops at
  // the first match.
  return st.step();
}

Status forget_unread(sqlite::Connection& db, std::string_view path) {
  QV_TRY(db.execute_cached("DELETE FROM note_problems WHERE path = ?1 AND kind = ?2", path, kUnread));
  return {};
}

Status set_frontmatter_problem(sqlite::Connection& db, std::string_view path, const std::optional<std::string>& message) {
  // No message means the front matter has no problem now, so an earlier complaint is deleted. A
  // "read" row for the same path is left alone.
  if (!message) {
    QV_TRY(db.execute_cached("DELETE FROM note_problems WHERE path = ?1 AND kind = ?2", path, kFrontmatter));
    return {};
  }
  QV_TRY(db.execute_cached("INSERT OR REPLACE INTO note_problems (path, kind, problem) VALUES (?1, ?2, ?3)", path,
                           kFrontmatter, "front matter not read: " + *message));
  return {};
}

Status forget_problems(sqlite::Connection& db, std::string_view path) {
  QV_TRY(db.execute_cached("DELETE FROM note_problems WHERE path = ?1", path));
  return {};
}

Result<std::vector<NoteProblem>> note_problems(Index& index) {
  std::vector<NoteProblem> out;
  if (!QV_TRY(table_exists(index.db(), "note_problems"))) return out;
  // As text "read" sorts after "frontmatter", so DESC lists a file's unread problem before its
  // front-matter one.
  auto st = QV_TRY(index.db().prepare_cached("SELECT path, problem FROM note_problems ORDER BY path, kind DESC"));
  while (QV_TRY(st.step())) out.push_back({QV_TRY(st.get<std::string>(0)), QV_TRY(st.get<std::string>(1))});
  return out;
}

Result<std::vector<std::string>> problem_paths(Index& index) {
  std::vector<std::string> out;
  if (!QV_TRY(table_exists(index.db(), "note_problems"))) return out;
  auto st = QV_TRY(index.db().prepare_cached("SELECT DISTINCT path FROM note_problems"));
  while (QV_TRY(st.step())) out.push_back(QV_TRY(st.get<std::string>(0)));
  return out;
}

}  // namespace qv::index
