// A small index filled row by row for the search tests: notes with their chunks, full-text rows,
// tags and (optionally) chunk vectors, written with plain SQL so that the ranking is tested on
// exactly the rows it reads. Also a deterministic test embedder: words hashed into a small vector.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/embed/embedder.h"
#include "core/index/index.h"
#include "core/index/vector_keys.h"
#include "core/note/chunk.h"
#include "core/query/terms.h"
#include "testing/temp_dir.h"

namespace qv::testing {

struct NoteRow {
  std::string id;
  std::string path;
  std::string title;
  std::string body;
  std::string folder = "memory";
  std::optional<std::string> status;
  std::vector<std::string> tags;
  std::optional<std::string> supersedes;
  std::optional<std::string> updated;
  std::optional<std::string> review_due;
};

// Words hashed into DIM buckets, normalised: texts that share words are close.
inline std::vector<float> bag_of_words(std::string_view text, std::size_t dim = 32) {
  std::vector<float> v(dim, 0.0f);
  for (const std::string& w : query::search_words(text)) {
    std::size_t h = 1469598103934665603ull;
    for (const char c : w) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    v[h % dim] += 1.0f;
  }
  float norm = 0;
  for (float x : v) norm += x * x;
  if (norm > 0) {
    for (float& x : v) x /= std::sqrt(norm);
  }
  return v;
}

// The test embedder: bag_of_words of the plain text (prompts are the real embedder's business).
// `ready` false answers NotReady to the query-time calls, as a model still loading does.
class WordEmbedder : public embed::Embedder {
 public:
  bool ready = true;
  bool fail = false;
  int query_calls = 0;

  std::string model_id() const override { return "test-words"; }
  Result<std::vector<embed::Vector>> embed_documents(std::span<const std::string> texts) override {
    return embed_all(texts);
  }
  Result<embed::Vector> embed_query(std::string_view text) override {
    ++query_calls;
    if (fail) return std::unexpected(CoreError::embedding("boom"));
    if (!ready) return std::unexpected(CoreError::not_ready());
    return bag_of_words(text);
  }
  Result<std::vector<embed::Vector>> embed_terms(std::span<const std::string> terms) override {
    return embed_all(terms);
  }
  Result<std::vector<embed::Vector>> embed_terms_if_loaded(std::span<const std::string> terms) override {
    if (fail) return std::unexpected(CoreError::embedding("boom"));
    if (!ready) return std::unexpected(CoreError::not_ready());
    return embed_all(terms);
  }

 private:
  static Result<std::vector<embed::Vector>> embed_all(std::span<const std::string> texts) {
    std::vector<embed::Vector> out;
    for (const auto& t : texts) out.push_back(bag_of_words(t));
    return out;
  }
};

class SearchIndex {
 public:
  SearchIndex() {
    auto opened = index::open_writable(dir_ / "index.sqlite");
    EXPECT_TRUE(opened) << opened.error().message();
    index_ = std::make_unique<index::Index>(std::move(*opened));
  }

  index::Index& index() { return *index_; }
  std::unique_ptr<index::Index> take() { return std::move(index_); }
  const TempDir& dir() const { return dir_; }

  // Adds the note with its chunks; returns the chunk ids in order.
  std::vector<std::int64_t> add(const NoteRow& note) {
    auto& db = index_->db();
    const std::string stem = note.path.substr(note.path.rfind('/') + 1);
    EXPECT_TRUE(db.execute(
        "INSERT INTO notes (id, path, folder, title, stem_key, title_key, status, updated, supersedes, review_due, "
        "content_hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 'x')",
        note.id, note.path, note.folder, note.title, stem, note.title, note.status, note.updated, note.supersedes,
        note.review_due));
    for (const std::string& tag : note.tags) {
      EXPECT_TRUE(db.execute("INSERT INTO tags (note_id, tag) VALUES (?1, ?2)", note.id, tag));
    }
    std::string heading_tags;
    for (const std::string& tag : note.tags) heading_tags += " " + tag;
    std::vector<std::int64_t> ids;
    for (const chunk::Chunk& c : chunk::chunk_note(note.title, note.body)) {
      EXPECT_TRUE(db.execute("INSERT INTO chunks (note_id, heading_path, text, position) VALUES (?1, ?2, ?3, ?4)",
                             note.id, c.heading_path, c.text, c.position));
      const std::int64_t id = db.last_insert_rowid();
      EXPECT_TRUE(db.execute("INSERT INTO chunks_fts (rowid, text, title, heading_path) VALUES (?1, ?2, ?3, ?4)", id,
                             c.text, note.title, c.heading_path + heading_tags));
      ids.push_back(id);
    }
    return ids;
  }

  void set_vector(std::int64_t chunk_id, const std::vector<float>& vector) {
    const std::string blob = index::vector_blob(vector);
    EXPECT_TRUE(index_->db().execute("INSERT INTO chunk_vectors (chunk_id, vector) VALUES (?1, ?2)", chunk_id,
                                     sqlite::Blob{blob.data(), blob.size()}));
  }

  // Gives every chunk of the index its bag-of-words vector.
  void embed_all() {
    auto st = index_->db().prepare("SELECT chunk_id, heading_path, text FROM chunks");
    ASSERT_TRUE(st);
    std::vector<std::pair<std::int64_t, std::string>> rows;
    while (*st->step()) rows.emplace_back(*st->get<std::int64_t>(0), *st->get<std::string>(1) + "\n\n" + *st->get<std::string>(2));
    for (const auto& [id, text] : rows) set_vector(id, bag_of_words(text));
  }

 private:
  TempDir dir_;
  std::unique_ptr<index::Index> index_;
};

}  // namespace qv::testing
