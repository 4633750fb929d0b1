#include "core/index/schema.h"

#include <cstdint>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "base/real_tree.h"
#include "base/utf8.h"
#include "core/index/index.h"
#include "core/index/vector_keys.h"
#include "core/note/note.h"
#include "core/note/note_meta.h"

namespace qv::index {

namespace {

// The full-text rows a transaction may hold in memory before FTS5 writes them out.
constexpr std::int64_t kFtsPendingBytes = 4 << 20;

constexpr std::string_view kSchemaV1 = R"sql(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS notes (
  id TEXT PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  folder TEXT NOT NULL,
  title TEXT NOT NULL,
  stem_key TEXT NOT NULL,
  title_key TEXT NOT NULL,
  kind TEXT,
  status TEXT,
  source TEXT,
  created TEXT,
  updated TEXT,
  importance INTEGER,
  verified TEXT,
  review_due TEXT,
  valid_from TEXT,
  valid_to TEXT,
  supersedes TEXT,
  superseded_by TEXT,
  content_hash TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS notes_stem ON notes(stem_key);
CREATE INDEX IF NOT EXISTS notes_title ON notes(title_key);
CREATE TABLE IF NOT EXISTS chunks (
  chunk_id INTEGER PRIMARY KEY,
  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
  heading_path TEXT NOT NULL,
  text TEXT NOT NULL,
  position INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS chunks_note ON chunks(note_id);
CREATE VIRTUAL TABLE IF NOT EXISTS chunks_fts USING fts5(text, title, heading_path, tokenize = 'porter unicode61');
CREATE TABLE IF NOT EXISTS links (
  from_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
  target TEXT NOT NULL,
  target_key TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS links_from ON links(from_id);
CREATE INDEX IF NOT EXISTS links_target ON links(target_key);
CREATE TABLE IF NOT EXISTS tags (
  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
  tag TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS tags_note ON tags(note_id);
CREATE TABLE IF NOT EXISTS assets (
  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
  path TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS assets_note ON assets(note_id);
CREATE TABLE IF NOT EXISTS chunk_vectors (
  chunk_id INTEGER PRIMARY KEY REFERENCES chunks(chunk_id) ON DELETE CASCADE,
  vector BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS terms (term TEXT PRIMARY KEY, vector BLOB) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS file_stamps (
  path TEXT PRIMARY KEY,
  mtime_ns INTEGER NOT NULL,
  size INTEGER NOT NULL,
  content_hash TEXT NOT NULL
);
)sql";

constexpr std::string_view kAliases = R"sql(
CREATE TABLE IF NOT EXISTS aliases (
  note_id TEXT NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
  alias TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS aliases_note ON aliases(note_id);
DELETE FROM meta WHERE key = 'alias_backfill';
)sql";

constexpr std::string_view kEmbeddingsTable = R"sql(
ALTER TABLE chunks ADD COLUMN vector_key TEXT;
CREATE INDEX IF NOT EXISTS chunks_vector_key ON chunks(vector_key);
CREATE TABLE IF NOT EXISTS embeddings (key TEXT PRIMARY KEY, vector BLOB NOT NULL) WITHOUT ROWID;
)sql";

constexpr std::string_view kMoveVectors = R"sql(
INSERT OR IGNORE INTO embeddings (key, vector)
  SELECT c.vector_key, v.vector FROM chunk_vectors v JOIN chunks c ON c.chunk_id = v.chunk_id
  WHERE c.vector_key IS NOT NULL;
DROP TABLE chunk_vectors;
)sql";

constexpr std::string_view kVectorView = R"sql(
CREATE VIEW IF NOT EXISTS chunk_vectors AS
  SELECT c.chunk_id AS chunk_id, e.vector AS vector
  FROM chunks c JOIN embeddings e ON e.key = c.vector_key;
CREATE TRIGGER IF NOT EXISTS chunk_vectors_insert INSTEAD OF INSERT ON chunk_vectors
BEGIN
  UPDATE chunks SET vector_key = 'chunk:' || NEW.chunk_id
    WHERE chunk_id = NEW.chunk_id AND vector_key IS NULL;
  INSERT OR REPLACE INTO embeddings (key, vector)
    SELECT vector_key, NEW.vector FROM chunks WHERE chunk_id = NEW.chunk_id;
END;
CREATE TRIGGER IF NOT EXISTS chunk_vectors_delete INSTEAD OF DELETE ON chunk_vectors
BEGIN
  DELETE FROM embeddings WHERE key = (SELECT vector_key FROM chunks WHERE chunk_id = OLD.chunk_id);
  UPDATE chunks SET vector_key = NULL WHERE chunk_id = OLD.chunk_id;
END;
)sql";

// The heading column holds the heading path and the note's tags (in stored order), so that a
// keyword search finds chunks by tag.
constexpr std::string_view kRebuildFts = R"sql(
DELETE FROM chunks_fts;
INSERT INTO chunks_fts (rowid, text, title, heading_path)
  SELECT c.chunk_id, c.text, n.title,
         c.heading_path || COALESCE(' ' || (SELECT group_concat(tag, ' ')
                                             FROM (SELECT t.tag AS tag FROM tags t
                                                   WHERE t.note_id = n.id ORDER BY t.rowid)), '')
  FROM chunks c JOIN notes n ON n.id = c.note_id;
)sql";

// The keyword index without a copy of its texts: they are read from the rows it was made of. A
// row's words are removed before those rows change (writes.cpp), so that the view still gives
// the texts they were made from.
constexpr std::string_view kExternalFts = R"sql(
DROP TABLE chunks_fts;
CREATE VIEW chunks_fts_rows AS
  SELECT c.chunk_id AS chunk_id, c.text AS text, fts_title(n.title) AS title,
         c.heading_path || (SELECT fts_tags(tag) FROM (SELECT t.tag AS tag FROM tags t
                                                      WHERE t.note_id = c.note_id ORDER BY t.rowid)) AS heading_path
  FROM chunks c JOIN notes n ON n.id = c.note_id;
CREATE VIRTUAL TABLE chunks_fts USING fts5(text, title, heading_path, content = 'chunks_fts_rows',
                                           content_rowid = 'chunk_id', tokenize = 'porter unicode61');
)sql";

// The note file at root/path as UTF-8 text; none when it cannot be read (a link is not read) or
// is not UTF-8.
std::optional<std::string> read_note_file(const std::filesystem::path& root, const std::string& path) {
  auto text = lib::RealTree(root).read(path);
  if (!text || !utf8::valid(*text)) return std::nullopt;
  return std::move(*text);
}

Result<std::vector<std::string>> all_note_paths(sqlite::Connection& db) {
  std::vector<std::string> out;
  auto st = QV_TRY(db.prepare("SELECT path FROM notes"));
  while (QV_TRY(st.step())) out.push_back(QV_TRY(st.get<std::string>(0)));
  return out;
}

Status set_version(sqlite::Connection& db, int version) {
  QV_TRY(db.execute("PRAGMA user_version = " + std::to_string(version)));
  return {};
}

Status run_steps(sqlite::Connection& db, std::uint32_t from, const Root& root) {
  if (from < 1) {
    QV_TRY_VOID(create_schema(db));
    QV_TRY_VOID(set_version(db, 1));
  }
  if (from < 2) {
    QV_TRY_VOID(fill_aliases(db, root));
    QV_TRY_VOID(set_version(db, 2));
  }
  if (from < 3) {
    QV_TRY_VOID(add_embeddings_table(db));
    QV_TRY_VOID(set_version(db, 3));
  }
  if (from < 4) {
    QV_TRY_VOID(refill_assets(db, root));
    QV_TRY_VOID(set_version(db, 4));
  }
  if (from < 5) {
    QV_TRY_VOID(rebuild_fts(db));
    QV_TRY_VOID(set_version(db, 5));
  }
  if (from < 6) {
    QV_TRY_VOID(reread_tags(db, root));
    QV_TRY_VOID(set_version(db, 6));
  }
  if (from < 7) {
    QV_TRY_VOID(read_fts_texts_from_rows(db));
    QV_TRY_VOID(set_version(db, 7));
  }
  return {};
}

}  // namespace

Status migrate(sqlite::Connection& db, const Root& root) {
  const std::uint32_t first = QV_TRY(user_version(db));
  if (first == SUPPORTED_VERSION) return {};
  if (first > SUPPORTED_VERSION) return fail(CoreError::index_too_new(first, SUPPORTED_VERSION));
  auto tx = QV_TRY(Transaction::begin(db, Transaction::Mode::immediate));
  // Another process may have migrated the file between the first read and the write lock.
  const std::uint32_t version = QV_TRY(user_version(db));
  if (version > SUPPORTED_VERSION) return fail(CoreError::index_too_new(version, SUPPORTED_VERSION));
  QV_TRY_VOID(run_steps(db, version, root));
  return tx.commit();
}

Status create_schema(sqlite::Connection& db) {
  QV_TRY_VOID(db.execute_script(kSchemaV1));
  QV_TRY_VOID(set_fts_pending_size(db));
  QV_TRY(db.execute("INSERT OR IGNORE INTO meta(key, value) VALUES ('schema_version', ?1)", "5"));
  return {};
}

Status set_fts_pending_size(sqlite::Connection& db) {
  // FTS5 writes a transaction's full-text rows out as a new segment whenever 1 MiB of them is
  // pending, and merges those segments again as they pile up (a third of a cold sync's writing
  // went to that). With room for most of a sync batch, a batch becomes a segment or two. More
  // room costs more than it saves: the table of pending words outgrows the processor's caches,
  // and with 8 MiB a cold sync's writer took more time (10-20% on documentation pages) for fewer
  // instructions, and the host held the difference at its peak.
  QV_TRY(db.execute("INSERT INTO chunks_fts (chunks_fts, rank) VALUES ('hashsize', ?1)", kFtsPendingBytes));
  return {};
}

Status fill_aliases(sqlite::Connection& db, const Root& root) {
  bool needed = !QV_TRY(table_exists(db, "aliases"));
  if (!needed) {
    auto st = QV_TRY(db.prepare("SELECT 1 FROM meta WHERE key = 'alias_backfill'"));
    needed = QV_TRY(st.step());
  }
  QV_TRY_VOID(db.execute_script(kAliases));
  if (!needed || !root) return {};
  QV_TRY(db.execute("DELETE FROM aliases"));
  for (const auto& path : QV_TRY(all_note_paths(db))) {
    const auto text = read_note_file(*root, path);
    if (!text) continue;
    const auto meta = note::read_frontmatter(*text, std::filesystem::path(path).stem().string());
    QV_TRY_VOID(insert_aliases(db, path, meta.aliases));
  }
  return {};
}

Status add_embeddings_table(sqlite::Connection& db) {
  QV_TRY_VOID(db.execute_script(kEmbeddingsTable));
  const auto model = QV_TRY(stored_model_id(db));
  QV_TRY(assign_vector_keys(db, model.value_or(""), false));
  QV_TRY_VOID(db.execute_script(kMoveVectors));
  QV_TRY_VOID(db.execute_script(kVectorView));
  return {};
}

Status for_each_note_file(sqlite::Connection& db, const Root& root,
                          const std::function<Status(const std::string&, const std::string&, const std::string&)>& refill) {
  if (!root) return {};
  std::vector<std::pair<std::string, std::string>> notes;
  {
    auto st = QV_TRY(db.prepare("SELECT id, path FROM notes"));
    while (QV_TRY(st.step())) notes.emplace_back(QV_TRY(st.get<std::string>(0)), QV_TRY(st.get<std::string>(1)));
  }
  for (const auto& [id, path] : notes) {
    if (const auto text = read_note_file(*root, path)) QV_TRY_VOID(refill(id, path, *text));
  }
  return {};
}

Status refill_assets(sqlite::Connection& db, const Root& root) {
  return for_each_note_file(db, root, [&](const std::string& id, const std::string& path, const std::string& text) -> Status {
    QV_TRY(db.execute("DELETE FROM assets WHERE note_id = ?1", id));
    for (const auto& asset : note::parse(text, path)) QV_TRY(db.execute("INSERT INTO assets (note_id, path) VALUES (?1, ?2)", id, asset));
    return {};
  });
}

Status rebuild_fts(sqlite::Connection& db) { return db.execute_script(kRebuildFts); }

Status read_fts_texts_from_rows(sqlite::Connection& db) {
  QV_TRY_VOID(db.execute_script(kExternalFts));
  QV_TRY_VOID(set_fts_pending_size(db));
  QV_TRY(db.execute("INSERT INTO chunks_fts (chunks_fts) VALUES ('rebuild')"));
  return {};
}

Status reread_tags(sqlite::Connection& db, const Root& root) {
  const auto reread = [&](const std::string& id, const std::string& path, const std::string& text) -> Status {
    QV_TRY(db.execute("DELETE FROM tags WHERE note_id = ?1", id));
    for (const auto& tag : note::read_frontmatter(text, std::filesystem::path(path).stem().string()).tags) {
      QV_TRY(db.execute_cached("INSERT INTO tags (note_id, tag) VALUES (?1, ?2)", id, tag));
    }
    return {};
  };
  QV_TRY_VOID(for_each_note_file(db, root, reread));
  // The keyword index carries each note's tags beside its headings.
  return rebuild_fts(db);
}

namespace {

// The secondary indexes no write of a cold sync looks through, with how each is made. A row
// inserted into one of them lands at a random place in it (a link's target, a chunk's vector
// key), and a cold sync of thousands of notes rewrote most of their pages with every batch
// (a third of its writing on notes with many links); made once at the end, from sorted keys,
// they cost a fraction of that.
struct SecondaryIndex {
  std::string_view name;
  std::string_view create;
};
constexpr SecondaryIndex kSecondaryIndexes[] = {
    {"links_from", "CREATE INDEX IF NOT EXISTS links_from ON links(from_id)"},
    {"links_target", "CREATE INDEX IF NOT EXISTS links_target ON links(target_key)"},
    {"tags_note", "CREATE INDEX IF NOT EXISTS tags_note ON tags(note_id)"},
    {"chunks_vector_key", "CREATE INDEX IF NOT EXISTS chunks_vector_key ON chunks(vector_key)"},
    {"notes_stem", "CREATE INDEX IF NOT EXISTS notes_stem ON notes(stem_key)"},
    {"notes_title", "CREATE INDEX IF NOT EXISTS notes_title ON notes(title_key)"},
    // Listings newest first walk it and stop at the k-th note kept: sorting every note kept cost
    // a listing of 10,000 notes 6 ms, and walking the whole of it for a filter that keeps none
    // costs less than that.
    {"notes_newest", "CREATE INDEX IF NOT EXISTS notes_newest ON notes(COALESCE(updated, created, '') DESC, path)"},
    // A search's weight ceiling seeks each stored status on it, where it scanned every note.
    {"notes_status", "CREATE INDEX IF NOT EXISTS notes_status ON notes(status)"},
};

Result<std::size_t> secondary_indexes_present(sqlite::Connection& db) {
  std::size_t present = 0;
  auto st = QV_TRY(db.prepare_cached("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1"));
  for (const auto& index : kSecondaryIndexes) {
    QV_TRY_VOID(st.bind(index.name));
    if (QV_TRY(st.step())) ++present;
    st.reset();
  }
  return present;
}

}  // namespace

Status drop_secondary_indexes(sqlite::Connection& db) {
  for (const auto& index : kSecondaryIndexes) QV_TRY(db.execute(fmt::format("DROP INDEX IF EXISTS {}", index.name)));
  return {};
}

Status make_secondary_indexes(sqlite::Connection& db) {
  if (QV_TRY(secondary_indexes_present(db)) == std::size(kSecondaryIndexes)) return {};
  std::optional<Transaction> tx;
  if (db.autocommit()) tx.emplace(QV_TRY(Transaction::begin(db, Transaction::Mode::immediate)));
  for (const auto& index : kSecondaryIndexes) QV_TRY(db.execute(index.create));
  return tx ? tx->commit() : Status{};
}

Result<std::optional<std::string>> stored_model_id(sqlite::Connection& db) {
  auto st = QV_TRY(db.prepare_cached("SELECT value FROM meta WHERE key = 'embedding_model'"));
  if (!QV_TRY(st.step())) return std::optional<std::string>{};
  return st.get<std::optional<std::string>>(0);
}

Status insert_aliases(sqlite::Connection& db, std::string_view path, std::span<const std::string> aliases) {
  for (const auto& alias : aliases) {
    QV_TRY(db.execute_cached("INSERT INTO aliases (note_id, alias) SELECT id, ?2 FROM notes WHERE path = ?1", path, alias));
  }
  return {};
}

}  // namespace qv::index
