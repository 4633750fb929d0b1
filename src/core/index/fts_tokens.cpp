/*
 * Cuts texts into words with FTS5's tokenizer on a separate connection, and hands the recorded
 * words back when FTS5 later asks for the same text. DocumentTokenizer records into TextTokens; a
 * PreparedTokens object then offers those records to its own thread through a thread-local
 * pointer. The tokenizer registered by replay_prepared_tokens looks there at each document
 * request, and runs the built-in tokenizer it wraps when there is no match. The two sides share no
 * lock, since the pointer is per thread.
 */
#include "core/index/fts_tokens.h"

#include <array>
#include <utility>

#include <sqlite3.h>

#include "core/index/fts_functions.h"

namespace qv::index {

namespace {

// The keyword index's tokenizer: "porter" over "unicode61", as the table declares it
// (tokenize = 'porter unicode61').
constexpr const char* kTokenizer = "porter";
constexpr std::array<const char*, 1> kTokenizerArgs = {"unicode61"};

// The innermost living PreparedTokens of this thread, or null, in which case every text goes to
// the built-in tokenizer.
thread_local PreparedTokens* prepared = nullptr;

using TokenCallback = int (*)(void*, int, const char*, int, int, int);

// The built-in tokenizer module the replaying one wraps.
struct Builtin {
  void* user_data;
  fts5_tokenizer_v2 module;
};

// One instance of the replaying tokenizer: the built-in instance it falls back on.
struct Replaying {
  const fts5_tokenizer_v2* module;
  Fts5Tokenizer* inner;
};

int replay(const TextTokens& words, void* ctx, TokenCallback emit) {
  int rc = SQLITE_OK;
  for (const auto& t : words.tokens) {
    rc = emit(ctx, t.flags, words.bytes.data() + t.at, static_cast<int>(t.size), t.start, t.end);
    if (rc != SQLITE_OK) break;
  }
  // As the built-in tokenizers do: a callback's "done" ends the text without an error.
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int replaying_create(void* user_data, const char** args, int count, Fts5Tokenizer** out) {
  auto* builtin = static_cast<Builtin*>(user_data);
  Fts5Tokenizer* inner = nullptr;
  // The inner instance is made first, so a failure here returns with nothing of ours to free.
  if (const int rc = builtin->module.xCreate(builtin->user_data, args, count, &inner); rc != SQLITE_OK) return rc;
  *out = reinterpret_cast<Fts5Tokenizer*>(new Replaying{&builtin->module, inner});
  return SQLITE_OK;
}

void replaying_delete(Fts5Tokenizer* tokenizer) {
  auto* r = reinterpret_cast<Replaying*>(tokenizer);
  r->module->xDelete(r->inner);
  delete r;
}

int replaying_tokenize(Fts5Tokenizer* tokenizer, void* ctx, int flags, const char* text, int size, const char* locale,
                       int locale_size, TokenCallback emit) {
  auto* r = reinterpret_cast<Replaying*>(tokenizer);
  // Only document requests without a locale may replay: the records were made with that flag and
  // no locale, and another flag or locale could give other words.
  if (prepared != nullptr && flags == FTS5_TOKENIZE_DOCUMENT && locale_size == 0) {
    const std::string_view whole = size > 0 ? std::string_view(text, static_cast<std::size_t>(size)) : std::string_view();
    if (const TextTokens* words = prepared->take(whole)) return replay(*words, ctx, emit);
  }
  return r->module->xTokenize(r->inner, ctx, flags, text, size, locale, locale_size, emit);
}

int record(void* ctx, int flags, const char* token, int size, int start, int end) {
  auto* out = static_cast<TextTokens*>(ctx);
  // The offset is the size of `bytes` before the append, so the push must come first. Words "red"
  // and "fox" are stored as "redfox" with offsets 0 and 3. Offsets stay right when the string
  // grows and moves, where pointers would not.
  out->tokens.push_back({static_cast<std::uint32_t>(out->bytes.size()), static_cast<std::uint32_t>(size), flags, start, end});
  out->bytes.append(token, static_cast<std::size_t>(size));
  return SQLITE_OK;
}

}  // namespace

// ---- TokenizerInstance ----

Result<TokenizerInstance> TokenizerInstance::make(fts5_api* api, const char* name, std::span<const char* const> args) {
  void* user_data = nullptr;
  fts5_tokenizer_v2* module = nullptr;
  Fts5Tokenizer* instance = nullptr;
  if (api->xFindTokenizer_v2(api, name, &user_data, &module) != SQLITE_OK ||
      module->xCreate(user_data, const_cast<const char**>(args.data()), static_cast<int>(args.size()), &instance) !=
          SQLITE_OK) {
    return fail(CoreError::sqlite(std::string("the tokenizer ") + name + " could not be made"));
  }
  return TokenizerInstance(module, instance);
}

TokenizerInstance::TokenizerInstance(TokenizerInstance&& other) noexcept
    : module_(other.module_), instance_(std::exchange(other.instance_, nullptr)) {}

TokenizerInstance::~TokenizerInstance() {
  if (instance_ != nullptr) module_->xDelete(instance_);
}

int TokenizerInstance::tokenize(std::string_view text, int flags, void* ctx, Callback emit) const {
  return module_->xTokenize(instance_, ctx, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, emit);
}

// ---- DocumentTokenizer ----

struct DocumentTokenizer::State {
  // The connection is declared before the instance and so destroyed after it: the instance's
  // xDelete still finds its tokenizer module registered.
  sqlite::Connection db;
  TokenizerInstance words;
};

Result<DocumentTokenizer> DocumentTokenizer::open() {
  auto db = QV_TRY(sqlite::Connection::open(":memory:", sqlite::OpenMode::read_write_create));
  fts5_api* api = QV_TRY(fts5_of(db));
  auto words = TokenizerInstance::make(api, kTokenizer, kTokenizerArgs);
  if (!words) return fail(CoreError::sqlite("the keyword index's tokenizer could not be made"));
  return DocumentTokenizer(std::make_unique<State>(State{std::move(db), std::move(*words)}));
}

DocumentTokenizer::DocumentTokenizer(std::unique_ptr<State> state) : state_(std::move(state)) {}
DocumentTokenizer::DocumentTokenizer(DocumentTokenizer&&) noexcept = default;
DocumentTokenizer::~DocumentTokenizer() = default;

Result<TextTokens> DocumentTokenizer::tokenize(std::string_view text) {
  TextTokens out;
  // One word per five bytes is only a starting size; a text with shorter words makes the vector
  // grow.
  out.tokens.reserve(text.size() / 5);
  out.bytes.reserve(text.size());
  const int rc = state_->words.tokenize(text, FTS5_TOKENIZE_DOCUMENT, &out, record);
  if (rc != SQLITE_OK) return fail(CoreError::sqlite(sqlite3_errstr(rc)));
  return out;
}

// ---- The replaying tokenizer ----

Status replay_prepared_tokens(sqlite::Connection& db) {
  fts5_api* api = QV_TRY(fts5_of(db));
  void* user_data = nullptr;
  fts5_tokenizer_v2* module = nullptr;
  if (api->xFindTokenizer_v2(api, kTokenizer, &user_data, &module) != SQLITE_OK) {
    return fail(CoreError::sqlite("no porter tokenizer in this SQLite"));
  }
  // The built-in module is looked up before the replaying one takes its name, and copied, so the
  // wrapper calls the built-in one and not itself.
  auto builtin = std::make_unique<Builtin>(Builtin{user_data, *module});
  static fts5_tokenizer_v2 replaying = {2, replaying_create, replaying_delete, replaying_tokenize};
  // A tokenizer registered under a taken name is found before the earlier one.
  if (api->xCreateTokenizer_v2(api, kTokenizer, builtin.get(), &replaying,
                               [](void* p) { delete static_cast<Builtin*>(p); }) != SQLITE_OK) {
    return fail(CoreError::sqlite(db.error_message()));
  }
  // From here FTS5 owns the Builtin and deletes it through the callback given above.
  builtin.release();
  return {};
}

// ---- PreparedTokens ----

PreparedTokens::PreparedTokens(std::span<const std::string_view> texts, std::span<const TextTokens* const> tokens)
    : texts_(texts), tokens_(tokens), outer_(std::exchange(prepared, this)) {}

// Puts back the object that was current before this one, so nested objects must end in reverse
// order of their making, on the thread that made them.
PreparedTokens::~PreparedTokens() { prepared = outer_; }

const TextTokens* PreparedTokens::take(std::string_view text) {
  // The search starts after the last match and never goes back. With texts A, B, C, a request for
  // B moves next_ to 2, a later request for A finds nothing, and C is still found. A request
  // without a match leaves next_ as it was, so unrelated texts use nothing up.
  for (std::size_t i = next_; i < texts_.size(); ++i) {
    if (texts_[i] == text) {
      next_ = i + 1;
      return tokens_[i];
    }
  }
  return nullptr;
}

}  // namespace qv::index
