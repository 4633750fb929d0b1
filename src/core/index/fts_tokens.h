// The words of the full-text rows, made ahead of the write on the sync's analysis threads.
//
// Cutting a text into words and stemming them is a third of what the writer does for a note, and
// the writer is one thread. So the analysis threads cut each full-text value with the document
// tokenizer of the keyword index ("porter unicode61", on a connection of their own), and when
// the writer inserts the row, the connection's "porter" tokenizer hands FTS5 those words instead
// of cutting the text again. It does so only for the exact text they were made of; every other
// text (a query, a snippet, a row's removal, a row nobody prepared) is cut as before. The index
// is the same either way, and other programs that open it use SQLite's own tokenizer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/sqlite.h"

struct fts5_api;
struct fts5_tokenizer_v2;
struct Fts5Tokenizer;

namespace qv::index {

// The words of one text as the tokenizer gave them, in order.
struct TextTokens {
  struct Token {
    std::uint32_t at;    // in `bytes`
    std::uint32_t size;
    int flags;
    int start;           // the byte range of the text it came from
    int end;
  };
  std::vector<Token> tokens;
  std::string bytes;
};

// One instance of a tokenizer FTS5 knows by name, with its arguments; deleted with it.
class TokenizerInstance {
 public:
  using Callback = int (*)(void* ctx, int flags, const char* token, int size, int start, int end);

  static Result<TokenizerInstance> make(fts5_api* api, const char* name, std::span<const char* const> args = {});
  TokenizerInstance(TokenizerInstance&& other) noexcept;
  TokenizerInstance& operator=(TokenizerInstance&&) = delete;
  ~TokenizerInstance();

  // The words of `text` to `emit`, as FTS5's xTokenize gives them (FTS5_TOKENIZE_* `flags`).
  int tokenize(std::string_view text, int flags, void* ctx, Callback emit) const;

 private:
  TokenizerInstance(fts5_tokenizer_v2* module, Fts5Tokenizer* instance) : module_(module), instance_(instance) {}
  fts5_tokenizer_v2* module_;
  Fts5Tokenizer* instance_;
};

// The keyword index's document tokenizer on a connection of its own: one per thread.
class DocumentTokenizer {
 public:
  static Result<DocumentTokenizer> open();
  DocumentTokenizer(DocumentTokenizer&&) noexcept;
  DocumentTokenizer& operator=(DocumentTokenizer&&) = delete;
  ~DocumentTokenizer();

  Result<TextTokens> tokenize(std::string_view text);

 private:
  struct State;
  explicit DocumentTokenizer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Puts the replaying tokenizer in place of the connection's "porter" one. Must run before the
// full-text table is first used on the connection, which makes its tokenizer then.
Status replay_prepared_tokens(sqlite::Connection& db);

// While it lives, a full-text insert on this thread that asks for the words of `texts[i]` (byte
// for byte, as a document) gets `tokens[i]`, each text at most once and in order.
class PreparedTokens {
 public:
  PreparedTokens(std::span<const std::string_view> texts, std::span<const TextTokens* const> tokens);
  PreparedTokens(const PreparedTokens&) = delete;
  PreparedTokens& operator=(const PreparedTokens&) = delete;
  ~PreparedTokens();

  // The words of `text` when it is the next prepared one (or a later one), else none.
  const TextTokens* take(std::string_view text);

 private:
  std::span<const std::string_view> texts_;
  std::span<const TextTokens* const> tokens_;
  std::size_t next_ = 0;
  PreparedTokens* outer_;
};

}  // namespace qv::index
