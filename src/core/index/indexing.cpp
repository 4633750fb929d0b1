#include "core/index/indexing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "base/hash.h"
#include "base/utf8.h"
#include "core/index/graph.h"
#include "core/index/note_problems.h"
#include "core/index/schema.h"
#include "core/index/vector_keys.h"
#include "core/index/vector_store.h"
#include "core/index/writes.h"
#include "core/note/note.h"

namespace qv::index {

namespace {

// The file name without its last extension; the whole path when that is not valid UTF-8.
std::string file_stem(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  std::string stem = std::filesystem::path(name).stem().string();
  if (!utf8::valid(stem)) return std::string(path);
  return stem;
}

std::optional<std::string> default_status(Folder folder) {
  if (folder == Folder::decisions) return "accepted";
  if (folder == Folder::facts) return "valid";
  return std::nullopt;
}

struct Replaced {
  std::vector<std::int64_t> rowids;
  std::vector<std::string> ids;
  std::optional<std::string> hash_at_path;  // the content hash of the row that holds the path
};

Result<Replaced> replaced_rows(sqlite::Connection& db, std::string_view path, std::string_view id) {
  auto st = QV_TRY(db.prepare_cached("SELECT rowid, id, path = ?1, content_hash FROM notes WHERE path = ?1 OR id = ?2"));
  QV_TRY_VOID(st.bind(path, id));
  Replaced r;
  while (QV_TRY(st.step())) {
    r.rowids.push_back(QV_TRY(st.get<std::int64_t>(0)));
    r.ids.push_back(QV_TRY(st.get<std::string>(1)));
    if (QV_TRY(st.get<bool>(2))) r.hash_at_path = QV_TRY(st.get<std::string>(3));
  }
  return r;
}

// One table's rows written with multi-row statements of 32, 16, 8, 4, 2 and 1 rows (at most one
// of each size per call): SQLite's work per statement (cursors, constraint set-up, reset) is paid
// per block rather than per row, and the rows keep their order. With `shared_first` every row
// starts with the same value (the note's id), bound once as ?1. The inserts of a note's rows say
// OR FAIL: they run inside the note's savepoint, or in a batch that a failed note rolls back
// whole, so a statement needs no journal of its own for undoing its earlier rows, which SQLite
// otherwise keeps (copying every page the statement touches) for a multi-row statement that may
// abort.
class MultiInsert {
 public:
  MultiInsert(std::string_view head, std::size_t width, bool shared_first) : width_(width), shared_(shared_first) {
    for (std::size_t b = 0; b < kBlocks.size(); ++b) {
      std::string& sql = sql_[b];
      sql = fmt::format("{} VALUES ", head);
      int param = shared_ ? 2 : 1;
      for (std::size_t r = 0; r < kBlocks[b]; ++r) {
        sql += r == 0 ? "(" : ", (";
        if (shared_) sql += "?1, ";
        for (std::size_t c = 0; c < width_; ++c) sql += fmt::format("{}?{}", c == 0 ? "" : ", ", param++);
        sql += ')';
      }
    }
  }

  // `values` holds `width` values per row, row after row.
  Status run(sqlite::Connection& db, std::string_view first, std::span<const std::string_view> values) const {
    const std::size_t rows = values.size() / width_;
    std::size_t row = 0;
    for (std::size_t b = 0; b < kBlocks.size(); ++b) {
      for (; rows - row >= kBlocks[b]; row += kBlocks[b]) {
        auto st = QV_TRY(db.prepare_cached(sql_[b]));
        int param = 1;
        if (shared_) QV_TRY_VOID(st.bind_view(param++, first));
        for (const std::string_view v : values.subspan(row * width_, kBlocks[b] * width_)) {
          QV_TRY_VOID(st.bind_view(param++, v));
        }
        QV_TRY(st.execute());
      }
    }
    return {};
  }

 private:
  static constexpr std::array<std::size_t, 6> kBlocks = {32, 16, 8, 4, 2, 1};
  std::array<std::string, 6> sql_;
  std::size_t width_;
  bool shared_;
};

Status insert_links(sqlite::Connection& db, const AnalysedNote& n) {
  static const MultiInsert insert("INSERT OR FAIL INTO links (from_id, target, target_key)", 2, true);
  std::vector<std::string_view> values;
  values.reserve(2 * n.meta.links.size());
  for (std::size_t i = 0; i < n.meta.links.size(); ++i) {
    values.push_back(n.meta.links[i]);
    values.push_back(n.link_keys[i]);
  }
  return insert.run(db, n.id, values);
}

// Rows of the note's id and one value each.
Status insert_owned(sqlite::Connection& db, const MultiInsert& insert, std::string_view id,
                    std::span<const std::string> items) {
  const std::vector<std::string_view> values(items.begin(), items.end());
  return insert.run(db, id, values);
}

// One full-text row, under its chunk's row id.
Status insert_fts_row(sqlite::Connection& db, std::int64_t chunk_id, std::string_view text, std::string_view title,
                      std::string_view heading) {
  QV_TRY(db.execute_cached("INSERT INTO chunks_fts (rowid, text, title, heading_path) VALUES (?1, ?2, ?3, ?4)",
                           chunk_id, text, title, heading));
  return {};
}


// The full-text row of chunk `i` of the note, with the words made ahead when there are some.
Status insert_fts(sqlite::Connection& db, std::int64_t chunk_id, const AnalysedNote& n, std::size_t i) {
  const chunk::Chunk& c = n.chunks[i];
  const std::string heading = fts_heading(c.heading_path, n.meta.tags);
  if (!n.fts_tokens) return insert_fts_row(db, chunk_id, c.text, fts_title(n.meta.title), heading);
  const std::array<std::string_view, 3> texts = {c.text, fts_title(n.meta.title), heading};
  const std::array<const TextTokens*, 3> words = {&n.fts_tokens->texts[i], &n.fts_tokens->title, &n.fts_tokens->headings[i]};
  const PreparedTokens prepared(texts, words);
  return insert_fts_row(db, chunk_id, texts[0], texts[1], texts[2]);
}

// The full-text rows of the stored chunks of the note with `id` (none when there is no such note).
Status restore_fts(sqlite::Connection& db, const std::string& id) {
  std::optional<std::string> title;
  {
    auto st = QV_TRY(db.prepare_cached("SELECT title FROM notes WHERE id = ?1"));
    QV_TRY_VOID(st.bind(id));
    if (QV_TRY(st.step())) title = QV_TRY(st.get<std::string>(0));
  }
  if (!title) return {};
  std::vector<std::string> tags;
  {
    auto st = QV_TRY(db.prepare_cached("SELECT tag FROM tags WHERE note_id = ?1 ORDER BY rowid"));
    QV_TRY_VOID(st.bind(id));
    while (QV_TRY(st.step())) tags.push_back(QV_TRY(st.get<std::string>(0)));
  }
  struct Row {
    std::int64_t chunk_id;
    std::string heading_path;
    std::string text;
  };
  std::vector<Row> rows;
  {
    auto st = QV_TRY(db.prepare_cached("SELECT chunk_id, heading_path, text FROM chunks WHERE note_id = ?1"));
    QV_TRY_VOID(st.bind(id));
    while (QV_TRY(st.step())) {
      rows.push_back({QV_TRY(st.get<std::int64_t>(0)), QV_TRY(st.get<std::string>(1)), QV_TRY(st.get<std::string>(2))});
    }
  }
  for (const Row& r : rows) QV_TRY_VOID(insert_fts_row(db, r.chunk_id, r.text, fts_title(*title), fts_heading(r.heading_path, tags)));
  return {};
}

Status insert_terms(sqlite::Connection& db, std::span<const std::string_view> terms) {
  static const MultiInsert insert("INSERT OR IGNORE INTO terms (term)", 1, false);
  return insert.run(db, {}, terms);
}

// The rows of the note. In a batch the full-text rows go to `held` and the terms the batch does
// not know yet to `new_terms`, for the caller to keep once the note's savepoint is released.
Status write_rows(Index& index, const AnalysedNote& n, const Replaced& replaced, const BatchWrites* batch,
                  std::vector<BatchWrites::FtsRow>& held, std::vector<const std::string*>& new_terms) {
  auto& db = index.db();
  const NoteMeta& m = n.meta;
  if (replaced.ids.empty() || (replaced.ids.size() == 1 && replaced.ids[0] == n.id && replaced.hash_at_path)) {
    // No row holds this path or this id (read in this transaction): only a stamp can be left.
    // Or the one row is this note's own, under the same path and id: deleting it by its id is
    // all that deleting by path and then by id would do.
    QV_TRY(db.execute_cached("DELETE FROM file_stamps WHERE path = ?1", n.path));
    if (!replaced.ids.empty()) QV_TRY_VOID(delete_note_rows_by_id(db, n.id));
  } else {
    QV_TRY_VOID(delete_note_rows(db, n.path));
    QV_TRY_VOID(delete_note_rows_by_id(db, n.id));
  }
  QV_TRY(db.execute_cached(
      "INSERT INTO notes (id, path, folder, title, stem_key, title_key, kind, status, source,\n"
      "                created, updated, importance, verified, review_due, valid_from, valid_to,\n"
      "                supersedes, superseded_by, content_hash)\n"
      "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)",
      n.id, n.path, folder_name(n.folder), m.title, n.stem_key, n.title_key, m.kind, n.status, m.source, m.created,
      m.updated, m.importance, m.verified, n.review_due, m.valid_from, m.valid_to, m.supersedes, m.superseded_by,
      n.hash));
  QV_TRY_VOID(set_frontmatter_problem(db, n.path, n.frontmatter_problem));
  for (std::size_t i = 0; i < n.chunks.size(); ++i) {
    const chunk::Chunk& c = n.chunks[i];
    const auto changed = QV_TRY(db.execute_cached(
        "INSERT INTO chunks (note_id, heading_path, text, position, vector_key)\n"
        "                 VALUES (?1, ?2, ?3, ?4, ?5)",
        n.id, c.heading_path, c.text, c.position, n.vector_keys[i]));
    if (changed != 1) return fail(CoreError::sqlite("inserting a chunk changed no row"));
    const std::int64_t chunk_id = db.last_insert_rowid();
    if (batch != nullptr) {
      held.push_back({chunk_id, &n, i});
    } else {
      QV_TRY_VOID(insert_fts(db, chunk_id, n, i));
    }
  }
  QV_TRY_VOID(insert_links(db, n));
  static const MultiInsert insert_tags("INSERT OR FAIL INTO tags (note_id, tag)", 1, true);
  QV_TRY_VOID(insert_owned(db, insert_tags, n.id, m.tags));
  QV_TRY_VOID(insert_aliases(db, n.path, m.aliases));
  static const MultiInsert insert_assets("INSERT OR FAIL INTO assets (note_id, path)", 1, true);
  QV_TRY_VOID(insert_owned(db, insert_assets, n.id, n.assets));
  if (batch != nullptr) {
    // Inserted for the whole batch at its end, in order: one pass over the table's pages.
    for (const auto& term : n.terms) {
      if (!batch->known_terms.contains(term)) new_terms.push_back(&term);
    }
    return {};
  }
  const std::vector<std::string_view> terms(n.terms.begin(), n.terms.end());
  return insert_terms(db, terms);
}

}  // namespace

Result<std::optional<std::string>> stored_hash(Index& index, std::string_view path) {
  auto st = QV_TRY(index.db().prepare_cached("SELECT content_hash FROM notes WHERE path = ?1"));
  QV_TRY_VOID(st.bind(path));
  if (!QV_TRY(st.step())) return std::optional<std::string>{};
  return st.get<std::optional<std::string>>(0);
}

std::string content_hash(std::string_view content) { return core::sha256_hex(content); }

std::string path_note_id(std::string_view path) { return "p_" + core::sha256_hex(path).substr(0, 20); }

AnalysedNote analyse_note(std::string_view path, std::string_view content, std::string_view model_id) {
  AnalysedNote n;
  n.path = std::string(path);
  n.hash = content_hash(content);
  n.folder = folder_kind(path);
  const std::string stem = file_stem(path);
  const note::ParsedText parsed = note::parse_text(content);
  n.meta = note::read_frontmatter(parsed, stem);
  n.id = n.meta.id ? *n.meta.id : path_note_id(path);
  n.status = n.meta.status ? n.meta.status : default_status(n.folder);
  if (n.folder == Folder::facts) n.review_due = review_due(n.meta);
  n.stem_key = note::path_stem(stem);
  n.link_keys.reserve(n.meta.links.size());
  for (const auto& target : n.meta.links) n.link_keys.push_back(note::path_stem(target));
  n.title_key = note::path_stem(n.meta.title);
  const std::string_view body = parsed.split.body;
  n.chunks = chunk::chunk_note(n.meta.title, body);
  n.vector_keys.reserve(n.chunks.size());
  for (const auto& c : n.chunks) n.vector_keys.push_back(vector_key(model_id, c.heading_path, c.text));
  n.assets = note::parse(parsed, path);
  n.terms = note_terms(n.meta.title, body, n.meta.aliases);
  n.frontmatter_problem = parsed.split.problem;
  return n;
}

void prepare_fts_tokens(AnalysedNote& note, DocumentTokenizer& tokenizer) {
  AnalysedNote::FtsTokens out;
  auto made = [&](std::string_view text, TextTokens& into) {
    auto words = tokenizer.tokenize(text);
    if (words) into = std::move(*words);
    return words.has_value();
  };
  if (!made(fts_title(note.meta.title), out.title)) return;
  out.texts.resize(note.chunks.size());
  out.headings.resize(note.chunks.size());
  for (std::size_t i = 0; i < note.chunks.size(); ++i) {
    const chunk::Chunk& c = note.chunks[i];
    if (!made(c.text, out.texts[i]) || !made(fts_heading(c.heading_path, note.meta.tags), out.headings[i])) return;
  }
  note.fts_tokens = std::move(out);
}

Status clear_fts(Index& index, std::span<const AnalysedNote* const> notes, std::span<const std::string> removed,
                 BatchWrites& batch) {
  auto& db = index.db();
  std::vector<std::string> ids;
  for (const AnalysedNote* n : notes) {
    const Replaced replaced = QV_TRY(replaced_rows(db, n->path, n->id));
    if (replaced.hash_at_path == n->hash) continue;
    ids.insert(ids.end(), replaced.ids.begin(), replaced.ids.end());
  }
  // A removal that fails ends the batch, so the removed notes never need their rows back.
  batch.cleared.insert(batch.cleared.end(), ids.begin(), ids.end());
  for (const auto& path : removed) {
    auto st = QV_TRY(db.prepare_cached("SELECT id FROM notes WHERE path = ?1"));
    QV_TRY_VOID(st.bind(path));
    if (QV_TRY(st.step())) ids.push_back(QV_TRY(st.get<std::string>(0)));
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  constexpr std::size_t kPerStatement = 500;
  for (std::size_t at = 0; at < ids.size(); at += kPerStatement) {
    const std::size_t n = std::min(kPerStatement, ids.size() - at);
    // As delete_note_rows_by_id does: only rows the keyword index holds.
    std::string sql = "DELETE FROM chunks_fts WHERE rowid IN (SELECT c.chunk_id FROM chunks c JOIN chunks_fts_docsize d"
                      " ON d.id = c.chunk_id WHERE c.note_id IN (";
    for (std::size_t i = 0; i < n; ++i) sql += fmt::format("{}?{}", i == 0 ? "" : ", ", i + 1);
    sql += "))";
    auto st = QV_TRY(db.prepare(sql));
    for (std::size_t i = 0; i < n; ++i) QV_TRY_VOID(st.bind_view(static_cast<int>(i + 1), ids[at + i]));
    QV_TRY(st.execute());
  }
  return {};
}

Status flush_fts(Index& index, BatchWrites& batch) {
  auto& db = index.db();
  for (const auto& r : batch.fts_rows) QV_TRY_VOID(insert_fts(db, r.chunk_id, *r.note, r.chunk));
  batch.fts_rows.clear();
  if (!batch.hold_terms) {
    std::vector<std::string_view> terms;
    terms.reserve(batch.new_terms.size());
    for (const std::uint32_t t : batch.new_terms) terms.push_back(batch.known_terms.key(t));
    std::sort(terms.begin(), terms.end());
    QV_TRY_VOID(insert_terms(db, terms));
    batch.new_terms.clear();
  }
  // A cleared note that was not written again kept its chunks (or is gone, and has none).
  std::sort(batch.written.begin(), batch.written.end());
  std::sort(batch.cleared.begin(), batch.cleared.end());
  batch.cleared.erase(std::unique(batch.cleared.begin(), batch.cleared.end()), batch.cleared.end());
  for (const auto& id : batch.cleared) {
    if (!std::binary_search(batch.written.begin(), batch.written.end(), id)) QV_TRY_VOID(restore_fts(db, id));
  }
  batch.cleared.clear();
  batch.written.clear();
  return {};
}

Status hold_terms(Index& index) {
  QV_TRY(index.db().execute("INSERT OR REPLACE INTO meta (key, value) VALUES ('terms_held', '1')"));
  return {};
}

namespace {

// Inserts `terms` in order and says that none is held any more, in the caller's transaction.
Status keep_terms(sqlite::Connection& db, std::vector<std::string> terms) {
  std::sort(terms.begin(), terms.end());
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  const std::vector<std::string_view> views(terms.begin(), terms.end());
  QV_TRY_VOID(insert_terms(db, views));
  QV_TRY(db.execute("DELETE FROM meta WHERE key = 'terms_held'"));
  return {};
}

}  // namespace

Status insert_held_terms(sqlite::Connection& db, std::vector<std::string> terms) {
  auto tx = QV_TRY(Transaction::begin(db, Transaction::Mode::immediate));
  QV_TRY_VOID(keep_terms(db, std::move(terms)));
  return tx.commit();
}

Status refill_held_terms(sqlite::Connection& db, const std::optional<std::filesystem::path>& root) {
  const auto held = [&]() -> Result<bool> {
    auto st = QV_TRY(db.prepare("SELECT 1 FROM meta WHERE key = 'terms_held'"));
    return st.step();
  };
  if (!QV_TRY(held())) return {};
  auto tx = QV_TRY(Transaction::begin(db, Transaction::Mode::immediate));
  // Another process may have refilled them between the first look and the write lock.
  if (!QV_TRY(held())) return {};
  std::vector<std::string> terms;
  QV_TRY_VOID(for_each_note_file(db, root, [&](const std::string&, const std::string& path, const std::string& text) -> Status {
    auto note = analyse_note(path, text, "");
    std::move(note.terms.begin(), note.terms.end(), std::back_inserter(terms));
    return {};
  }));
  QV_TRY_VOID(keep_terms(db, std::move(terms)));
  return tx.commit();
}

Result<std::int64_t> suspend_fts_merges(Index& index) {
  auto& db = index.db();
  // FTS5 keeps only settings that differ from its defaults; automerge's is 4.
  std::int64_t automerge = 4;
  {
    auto st = QV_TRY(db.prepare_cached("SELECT v FROM chunks_fts_config WHERE k = 'automerge'"));
    if (QV_TRY(st.step())) automerge = QV_TRY(st.get<std::int64_t>(0));
  }
  QV_TRY(db.execute_cached("INSERT INTO chunks_fts (chunks_fts, rank) VALUES ('automerge', 0)"));
  return automerge;
}

Status resume_fts_merges(Index& index, std::int64_t automerge) {
  // Setting a value first writes out what FTS5 holds in memory, under the setting in force.
  QV_TRY(index.db().execute_cached("INSERT INTO chunks_fts (chunks_fts, rank) VALUES ('automerge', ?1)", automerge));
  return {};
}

Status merge_fts_segments(sqlite::Connection& db) {
  QV_TRY(db.execute("INSERT INTO chunks_fts (chunks_fts) VALUES ('optimize')"));
  return {};
}

Result<bool> write_note(Index& index, const AnalysedNote& note, BatchWrites* batch) {
  auto& db = index.db();
  const Replaced replaced = QV_TRY(replaced_rows(db, note.path, note.id));
  if (replaced.hash_at_path == note.hash) return false;
  if (batch != nullptr && batch->without_secondary_indexes && !replaced.ids.empty()) {
    QV_TRY_VOID(make_secondary_indexes(db));
    batch->without_secondary_indexes = false;
  }
  std::vector<BatchWrites::FtsRow> held;
  std::vector<const std::string*> new_terms;
  {
    std::optional<Savepoint> sp;
    if (batch == nullptr || batch->note_savepoints) sp.emplace(QV_TRY(Savepoint::begin(index)));
    QV_TRY_VOID(write_rows(index, note, replaced, batch, held, new_terms));
    if (sp) QV_TRY_VOID(sp->release());
  }
  // Only now: the rows of a note whose savepoint rolled back are not in the tables.
  if (batch != nullptr) {
    // Rows held for the notes just replaced would point at chunks that are gone, whose ids may
    // be handed out again.
    if (!replaced.ids.empty()) {
      std::erase_if(batch->fts_rows, [&](const BatchWrites::FtsRow& r) {
        return std::find(replaced.ids.begin(), replaced.ids.end(), r.note->id) != replaced.ids.end();
      });
    }
    for (const auto* t : new_terms) {
      if (const auto [number, fresh] = batch->known_terms.add(*t); fresh) batch->new_terms.push_back(number);
    }
    std::move(held.begin(), held.end(), std::back_inserter(batch->fts_rows));
    batch->written.push_back(note.id);
  }
  refresh_note_vectors(index, replaced.rowids, note.path);
  update_graph(index, replaced.ids, note.path);
  return true;
}

Result<bool> index_note(Index& index, std::string_view path, std::string_view content) {
  // The hash check first: an unchanged note costs one lookup and one digest.
  if (QV_TRY(stored_hash(index, path)) == content_hash(content)) return false;
  const std::string model = QV_TRY(stored_model_id(index.db())).value_or("");
  const AnalysedNote note = analyse_note(path, content, model);
  // Another process may index the same note meanwhile (every engine on a cortex follows its
  // files): what the note replaces is read under the write lock, or a row written since would
  // refuse it as a second note at its path.
  std::optional<Transaction> tx;
  if (index.db().autocommit()) tx.emplace(QV_TRY(Transaction::begin(index, Transaction::Mode::immediate)));
  const bool written = QV_TRY(write_note(index, note));
  if (tx) QV_TRY_VOID(tx->commit());
  return written;
}

}  // namespace qv::index
