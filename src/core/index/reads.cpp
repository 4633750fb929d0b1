/*
 * Reads notes, links, chunks and file stamps from the index through cached prepared statements.
 * Two templates carry most of it: one binds arguments and returns summaries, the other collects a
 * single text column. Links are stored by target key rather than by note id, so link queries match
 * that key against both the stem and the title key of a note. The stamp queries split the notes by
 * whether a stamp fits their current content hash, which is what a sync needs to compare with the
 * disk.
 */
#include "core/index/reads.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "core/index/text.h"

namespace qv::index {

void to_json(nlohmann::ordered_json& j, const Passage& p) {
  j = nlohmann::ordered_json::object();
  j["note_id"] = p.note_id;
  j["path"] = p.path;
  j["title"] = p.title;
  j["heading_path"] = p.heading_path;
  j["text"] = p.text;
}

namespace {

const std::string kFilter(NOTE_FILTER);
const std::string kDated = "SELECT " + SUMMARY_COLUMNS + " FROM notes n WHERE " + kFilter +
                           " AND n.created IS NOT NULL ORDER BY n.created";
// A NULL ?1 switches the folder test off. The final '' in COALESCE puts notes without either date
// last in the descending order.
const std::string kRecent = "SELECT " + SUMMARY_COLUMNS + " FROM notes n WHERE " + kFilter +
                            " AND (?1 IS NULL OR n.folder = ?1) ORDER BY COALESCE(n.updated, n.created, '') DESC LIMIT ?2";
// DISTINCT is needed because a note may hold several links that reach the same target, for example
// one by its title and one by its file stem. One key may also match several notes, and all of them
// are listed.
const std::string kOutgoing = "SELECT DISTINCT " + SUMMARY_COLUMNS +
                              " FROM links l JOIN notes n ON (n.stem_key = l.target_key OR n.title_key = l.target_key)"
                              " WHERE l.from_id = ?1 AND n.id != ?1 AND " + kFilter + " ORDER BY n.title";
// The same match run backwards: from the target's two keys to the links that carry one of them,
// then to the notes those links start from.
const std::string kBacklinks = "SELECT DISTINCT " + SUMMARY_COLUMNS +
                               " FROM notes target JOIN links l ON l.target_key IN (target.stem_key, target.title_key)"
                               " JOIN notes n ON n.id = l.from_id WHERE target.id = ?1 AND n.id != target.id AND " +
                               kFilter + " ORDER BY n.title";
const std::string kPassage = "SELECT n.path, n.title, c.text FROM chunks c JOIN notes n ON n.id = c.note_id"
                             " WHERE c.note_id = ?1 AND c.heading_path = ?2 AND " + kFilter + " ORDER BY c.position";

template <typename... Args>
Result<std::vector<NoteSummary>> cached_summaries(Index& index, const std::string& sql, const Args&... args) {
  auto st = QV_TRY(index.db().prepare_cached(sql));
  QV_TRY_VOID(st.bind(args...));
  return read_summaries(st);
}

template <typename... Args>
Result<std::vector<std::string>> texts(Index& index, std::string_view sql, const Args&... args) {
  auto st = QV_TRY(index.db().prepare_cached(sql));
  QV_TRY_VOID(st.bind(args...));
  std::vector<std::string> out;
  while (QV_TRY(st.step())) out.push_back(QV_TRY(st.get<std::string>(0)));
  return out;
}

}  // namespace

Result<std::vector<NoteSummary>> dated_notes(Index& index) { return cached_summaries(index, kDated); }

Result<std::vector<NoteSummary>> recent(Index& index, std::optional<Folder> folder, std::size_t k) {
  // The clamp turns 0 into 1 and 500 into 200, so LIMIT never receives zero or a huge value that
  // the signed cast would make negative.
  const auto limit = static_cast<std::int64_t>(std::clamp<std::size_t>(k, 1, 200));
  // Stays empty for "all folders", which the query sees as a NULL ?1.
  std::optional<std::string> name;
  if (folder) name = std::string(folder_name(*folder));
  return cached_summaries(index, kRecent, name, limit);
}

Result<std::vector<NoteSummary>> outgoing(Index& index, std::string_view note_id) {
  return cached_summaries(index, kOutgoing, note_id);
}

Result<std::vector<NoteSummary>> backlinks(Index& index, std::string_view note_id) {
  return cached_summaries(index, kBacklinks, note_id);
}

Result<std::vector<std::string>> note_tags(Index& index, std::string_view note_id) {
  return texts(index, "SELECT tag FROM tags WHERE note_id = ?1 ORDER BY rowid", note_id);
}

Result<std::optional<Passage>> passage(Index& index, std::string_view note_id, std::string_view heading_path,
                                       std::size_t max_chars) {
  auto st = QV_TRY(index.db().prepare_cached(kPassage));
  QV_TRY_VOID(st.bind(note_id, heading_path));
  std::optional<Passage> p;
  // Chunks arrive in position order. The first row creates the passage with its path and title;
  // each later one adds only a blank line and its text. With no rows the optional stays empty.
  while (QV_TRY(st.step())) {
    const auto text = QV_TRY(st.get<std::string>(2));
    if (!p) {
      p = Passage{std::string(note_id), QV_TRY(st.get<std::string>(0)), QV_TRY(st.get<std::string>(1)),
                  std::string(heading_path), {}};
    } else {
      p->text.append("\n\n");
    }
    p->text.append(unicode::trim(text));
  }
  // Shortening comes after the join, so `max_chars` limits the whole section and not each chunk.
  if (p) p->text = shorten(p->text, max_chars);
  return p;
}

Result<std::vector<std::string>> all_paths(Index& index) { return texts(index, "SELECT path FROM notes"); }

Result<std::vector<bool>> stored_at(Index& index, std::span<const std::string> paths) {
  std::vector<bool> out;
  out.reserve(paths.size());
  // One query per path, so the answer has the same length and order as the input, repeated paths
  // included.
  for (const auto& path : paths) {
    auto st = QV_TRY(index.db().prepare_cached("SELECT 1 FROM notes WHERE path = ?1"));
    QV_TRY_VOID(st.bind(path));
    out.push_back(QV_TRY(st.step()));
  }
  return out;
}

Result<FileStamps> file_stamps(Index& index) {
  // The hash is part of the join, so a stamp taken for earlier content of the same path is not
  // returned.
  auto st = QV_TRY(index.db().prepare_cached(
      "SELECT s.path, s.mtime_ns, s.size FROM file_stamps s\n"
      "             JOIN notes n ON n.path = s.path AND n.content_hash = s.content_hash"));
  FileStamps out;
  while (QV_TRY(st.step())) {
    out[QV_TRY(st.get<std::string>(0))] = {QV_TRY(st.get<std::int64_t>(1)), QV_TRY(st.get<std::int64_t>(2))};
  }
  return out;
}

Result<StoredHashes> unstamped_hashes(Index& index) {
  // The hash test belongs in ON: a stamp with an outdated hash then counts as missing and leaves
  // s.path NULL, so its note is selected. A note without a content hash appears neither here nor
  // in file_stamps.
  auto st = QV_TRY(index.db().prepare_cached(
      "SELECT n.path, n.content_hash FROM notes n\n"
      "             LEFT JOIN file_stamps s ON s.path = n.path AND s.content_hash = n.content_hash\n"
      "             WHERE s.path IS NULL AND n.content_hash IS NOT NULL"));
  StoredHashes out;
  while (QV_TRY(st.step())) out[QV_TRY(st.get<std::string>(0))] = QV_TRY(st.get<std::string>(1));
  return out;
}

}  // namespace qv::index
