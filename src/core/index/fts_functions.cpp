// bm25 follows FTS5's: k1 = 1.2, b = 0.75, each phrase's IDF from the rows holding it (at least
// 1e-6), its frequency the sum of the weights of the columns of its hits, the score negated so
// that better rows sort first. The sums are of multiples of the weights in the order FTS5 adds
// them, so the scores are the same doubles.
//
// The snippet's steps are snippet()'s: every hit of the column is a candidate start, scored by
// the hits in the window of `tokens` tokens from it (1000 for each phrase's first hit there, 1
// for a repeat) and moved so that its hits sit in the middle; the start of the hit's sentence is
// a candidate too, with a bonus; the best strictly larger score wins, earlier candidates first.
// The chosen window is then copied with its hits wrapped, overlapping hits joined into one.
#include "core/index/fts_functions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "core/index/fts_tokens.h"

namespace qv::index {
namespace {

// ---- bm25 ----

constexpr double BM25_K1 = 1.2;
constexpr double BM25_B = 0.75;

// More than a phrase of this IDF can add to a row's score: it adds idf * f (k1 + 1) / (f + k1 (1 -
// b + b size / avgdl)), less than idf (k1 + 1) for any frequency f; the margin covers the rounding
// of the sum.
double most_score(double idf) { return idf * (BM25_K1 + 1.0) * (1.0 + 1e-9); }

// What a phrase found `frequency` times adds to the score of a row of `tokens` tokens.
double phrase_score(double idf, double frequency, double tokens, double avgdl) {
  return idf * ((frequency * (BM25_K1 + 1.0)) / (frequency + BM25_K1 * (1 - BM25_B + BM25_B * tokens / avgdl)));
}

struct Bm25Data {
  double avgdl = 0;
  int first = 0;            // the first phrase ranked
  std::vector<double> idf;  // per ranked phrase
  std::vector<std::size_t> same;  // per ranked phrase: Bm25Cutoff::same, or itself
  std::vector<int> phrase;        // per ranked phrase: the statement's phrase, from `first`
  // The phrases whose hits are read (each first of its repeats), those that can add most first;
  // per phrase, how many ranked phrases it stands for; per place in that order, more than all the
  // phrases read after it can add to a score.
  std::vector<std::size_t> read_order;
  std::vector<double> repeats;
  std::vector<double> most_after;
  // One row's figures, kept here to spare two allocations per row.
  std::vector<double> weights;    // per column
  std::vector<double> frequency;  // per ranked phrase
  std::vector<int> column_end;    // per column: one past its last hit's position
  // Quoting (Bm25Cutoff::quote): per ranked phrase, the row's column-0 positions kept for a snippet.
  bool quote = false;
  std::vector<std::vector<int>> offsets;
};

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* count) {
  ++*static_cast<sqlite3_int64*>(count);
  return SQLITE_OK;
}

// The query's figures, computed at its first row, or taken from `shared` when an earlier
// statement of the search computed them, and kept with the cursor.
Bm25Data* bm25_data(const Fts5ExtensionApi* api, Fts5Context* fts, Bm25Cutoff* shared, int& rc) {
  if (auto* kept = static_cast<Bm25Data*>(api->xGetAuxdata(fts, 0))) return kept;
  auto data = std::make_unique<Bm25Data>();
  const int phrases = api->xPhraseCount(fts);
  data->first = shared ? shared->first_phrase : 0;
  const auto misuse = [&rc]() -> Bm25Data* {
    rc = SQLITE_MISUSE;
    return nullptr;
  };
  if (data->first < 0 || data->first > phrases) return misuse();
  const auto stated = static_cast<std::size_t>(phrases - data->first);
  const bool repeats_left_out = shared && shared->repeats_left_out;
  const std::size_t ranked = repeats_left_out ? shared->same.size() : stated;
  if (shared && !shared->idf.empty() && shared->idf.size() != ranked) return misuse();
  if (shared && shared->same.size() == ranked) {
    data->same = shared->same;
    for (std::size_t p = 0; p < ranked; ++p) {
      if (data->same[p] > p || data->same[data->same[p]] != data->same[p]) return misuse();
    }
  } else {
    data->same.resize(ranked);
    std::iota(data->same.begin(), data->same.end(), std::size_t{0});
  }
  // Without its repeats, the statement's phrases are the first ones, in order.
  data->phrase.resize(ranked);
  std::size_t firsts = 0;
  for (std::size_t p = 0; p < ranked; ++p) {
    if (!repeats_left_out) data->phrase[p] = static_cast<int>(p);
    else data->phrase[p] = data->same[p] == p ? static_cast<int>(firsts++) : data->phrase[data->same[p]];
  }
  if (repeats_left_out && firsts != stated) return misuse();
  if (shared && !shared->idf.empty()) {
    data->avgdl = shared->avgdl;
    data->idf = shared->idf;
  } else {
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) return nullptr;
    data->avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
    // Counting a phrase's rows steps through its whole hit list: a count the caller knows is taken.
    const bool known = shared && shared->rows.size() == ranked;
    std::vector<std::int64_t> rows_of;
    for (std::size_t p = 0; p < ranked; ++p) {
      sqlite3_int64 hits = p == data->same[p] ? 0 : rows_of[data->same[p]];
      if (p == data->same[p] && known && shared->rows[p] >= 0) {
        hits = shared->rows[p];
      } else if (p == data->same[p]) {
        rc = api->xQueryPhrase(fts, data->first + data->phrase[p], &hits, count_row);
      }
      if (rc != SQLITE_OK) return nullptr;
      const double idf = std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
      data->idf.push_back(idf <= 0.0 ? 1e-6 : idf);
      rows_of.push_back(hits);
    }
    if (shared) {
      shared->rows = std::move(rows_of);
      shared->avgdl = data->avgdl;
      shared->idf = data->idf;
      for (const double idf : data->idf) shared->most.push_back(most_score(idf));
    }
  }
  data->repeats.assign(ranked, 0.0);
  for (std::size_t p = 0; p < ranked; ++p) data->repeats[data->same[p]] += 1.0;
  for (std::size_t p = 0; p < ranked; ++p) {
    if (data->same[p] == p) data->read_order.push_back(p);
  }
  std::ranges::stable_sort(data->read_order, [&](std::size_t a, std::size_t b) { return data->idf[a] > data->idf[b]; });
  data->most_after.resize(data->read_order.size());
  double after = 0;
  for (std::size_t i = data->read_order.size(); i-- > 0;) {
    data->most_after[i] = after;
    const std::size_t p = data->read_order[i];
    after += data->repeats[p] * most_score(data->idf[p]);
  }
  if (shared && shared->quote) {
    data->quote = true;
    if (shared->sizes.empty()) {
      for (const int phrase : data->phrase) shared->sizes.push_back(api->xPhraseSize(fts, data->first + phrase));
    }
  }
  const auto columns = static_cast<std::size_t>(api->xColumnCount(fts));
  data->weights.resize(columns);
  data->column_end.resize(columns);
  data->frequency.resize(data->idf.size());
  // FTS5 owns it from here, and deletes it at once when it cannot keep it.
  Bm25Data* kept = data.release();
  rc = api->xSetAuxdata(fts, kept, [](void* p) { delete static_cast<Bm25Data*>(p); });
  return rc == SQLITE_OK ? kept : nullptr;
}

// Each phrase's frequency in the row (the weights of the columns of its hits), and the fewest
// tokens the row can hold: each column with hits reaches at least one past its last hit. The
// phrases are read those that can add most first. With a score `pass_over_at`, the reading stops,
// `passed_over` set, once what the phrases read add at the fewest tokens found so far, and the
// most the others can add, sum to no more: the tokens found only grow, and every phrase's share
// only shrinks with them, so the row's rank at its fewest tokens is no better than -pass_over_at,
// and the row counted whole would be passed over too. A title pasted as a query is an OR of many
// words, and the rows a pass ranks mostly hold few of them: reading every other word's hits for
// such a row took a fifth of the search.
int count_hits(const Fts5ExtensionApi* api, Fts5Context* fts, Bm25Data& data, int argc, sqlite3_value** argv,
               int& least_size, std::optional<double> pass_over_at, bool& passed_over) {
  std::fill(data.weights.begin(), data.weights.end(), 1.0);
  for (int c = 0; c < argc && c < static_cast<int>(data.weights.size()); ++c) {
    data.weights[static_cast<std::size_t>(c)] = sqlite3_value_double(argv[c]);
  }
  std::fill(data.column_end.begin(), data.column_end.end(), 0);
  if (data.quote) data.offsets.resize(data.frequency.size());
  least_size = 0;
  double score = 0;  // at least what the phrases read add, at the fewest tokens
  for (std::size_t i = 0; i < data.read_order.size(); ++i) {
    const std::size_t p = data.read_order[i];
    if (data.quote) data.offsets[p].clear();
    double frequency = 0.0;
    Fts5PhraseIter it;
    int column = 0;
    int offset = 0;
    const int rc = api->xPhraseFirst(fts, data.first + data.phrase[p], &it, &column, &offset);
    if (rc != SQLITE_OK) return rc;
    for (; column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) {
      const auto c = static_cast<std::size_t>(column);
      frequency += data.weights[c];
      if (offset + 1 > data.column_end[c]) {
        least_size += offset + 1 - data.column_end[c];
        data.column_end[c] = offset + 1;
      }
      if (data.quote && column == 0 && offset < QUOTED_HITS_END) data.offsets[p].push_back(offset);
    }
    data.frequency[p] = frequency;
    if (!pass_over_at) continue;
    if (frequency > 0) score += data.repeats[p] * phrase_score(data.idf[p], frequency, least_size, data.avgdl);
    // The margin covers the rounding of the two sums, each in its own order.
    if ((score + data.most_after[i]) * (1.0 + 1e-9) <= *pass_over_at) {
      passed_over = true;
      return SQLITE_OK;
    }
  }
  for (std::size_t p = 0; p < data.frequency.size(); ++p) {
    if (data.same[p] == p) continue;
    data.frequency[p] = data.frequency[data.same[p]];
    if (data.quote) data.offsets[p].clear();
  }
  return SQLITE_OK;
}

// The rank of a row of `size` tokens with the counted frequencies. Every step of the sum grows
// or stays with the frequencies and shrinks or stays with the size, rounding included, so a size
// no larger than the row's gives a rank no worse than the row's own.
double bm25_rank(const Bm25Data& data, int size) {
  const double tokens = static_cast<double>(size);
  double score = 0.0;
  for (std::size_t p = 0; p < data.idf.size(); ++p) {
    score += phrase_score(data.idf[p], data.frequency[p], tokens, data.avgdl);
  }
  return -1.0 * score;
}

// The row's rank at its size, read now, given and returned; or the error `rc` of an earlier step,
// or of the read, given.
std::optional<double> give_rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx,
                                const Bm25Data* data, int rc) {
  int size = 0;
  if (rc == SQLITE_OK) rc = api->xColumnSize(fts, -1, &size);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return std::nullopt;
  }
  const double rank = bm25_rank(*data, size);
  sqlite3_result_double(ctx, rank);
  return rank;
}

void counted_bm25(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
                  sqlite3_value** argv) {
  int rc = SQLITE_OK;
  Bm25Data* data = bm25_data(api, fts, nullptr, rc);
  int least_size = 0;
  bool passed_over = false;
  if (rc == SQLITE_OK) rc = count_hits(api, fts, *data, argc, argv, least_size, std::nullopt, passed_over);
  give_rank(api, fts, ctx, data, rc);
}

// counted_bm25() with a cutoff first: a row whose rank, at the fewest tokens its hits allow, is
// already no better than the cutoff's worst ranks NULL, and its size (a lookup per row, the
// larger part of ranking it) is never read.
void pruned_bm25(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
                 sqlite3_value** argv) {
  auto* cutoff = argc > 0 ? static_cast<Bm25Cutoff*>(sqlite3_value_pointer(argv[0], BM25_CUTOFF)) : nullptr;
  if (!cutoff) {
    sqlite3_result_error(ctx, "pruned_bm25: no cutoff", -1);
    return;
  }
  int rc = SQLITE_OK;
  Bm25Data* data = bm25_data(api, fts, cutoff, rc);
  if (rc == SQLITE_OK && !cutoff->admits(api->xRowid(fts))) {
    sqlite3_result_null(ctx);
    return;
  }
  int least_size = 0;
  bool passed_over = false;
  std::optional<double> pass_over_at;
  if (cutoff->full) pass_over_at = -cutoff->worst;  // ranks are negated scores
  if (rc == SQLITE_OK) rc = count_hits(api, fts, *data, argc - 1, argv + 1, least_size, pass_over_at, passed_over);
  if (rc == SQLITE_OK && (passed_over || (cutoff->full && bm25_rank(*data, least_size) >= cutoff->worst))) {
    cutoff->passed_over = true;
    sqlite3_result_null(ctx);
    return;
  }
  if (const auto rank = give_rank(api, fts, ctx, data, rc)) cutoff->rank = *rank;
  if (rc == SQLITE_OK && data->quote) {
    // Handed over rather than copied: the row's lists are cleared and filled again at the next.
    cutoff->quoted_row = api->xRowid(fts);
    cutoff->quoted.swap(data->offsets);
  }
}

// ---- snippet ----

// A snippet reads only where the words are, and finds their positions with "unicode61" alone.
// The index's tokenizer, "porter", only stems each word unicode61 gives it, in place: the two cut
// a text at the same bytes into the same positions. Stemming every word up to the one quoted was
// a tenth of a short search. Each snippet function owns an instance (xUserData).
constexpr const char* kBoundaries = "unicode61";

using Hit = QuotedHit;

// The hits of one column before token `end`, in position order and, at one position, phrase
// order: the order of FTS5's own list of hits.
std::vector<Hit> column_hits(const Fts5ExtensionApi* api, Fts5Context* fts, int column, int end, int& rc) {
  std::vector<Hit> hits;
  const int phrases = api->xPhraseCount(fts);
  for (int p = 0; p < phrases && rc == SQLITE_OK; ++p) {
    Fts5PhraseIter it;
    int col = 0;
    int offset = 0;
    rc = api->xPhraseFirst(fts, p, &it, &col, &offset);
    for (; rc == SQLITE_OK && col >= 0 && col <= column; api->xPhraseNext(fts, &it, &col, &offset)) {
      if (col < column) continue;
      if (offset >= end) break;
      hits.push_back({p, offset});
    }
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.offset < b.offset; });
  return hits;
}

// Scores windows of `tokens` tokens over the sorted hits.
class Scorer {
 public:
  Scorer(const std::vector<Hit>& hits, const std::vector<int>& phrase_sizes, int tokens, int doc_size)
      : hits_(hits), sizes_(phrase_sizes), tokens_(tokens), doc_size_(doc_size), seen_in_(phrase_sizes.size(), 0) {}

  struct Score {
    int score = 0;
    int start = 0;  // the window moved to centre its hits
  };

  Score window(int from) {
    // Each window marks the phrases it has seen with its own number: a title pasted as a query has
    // dozens of phrases, and a chunk of badge links hundreds of hits, each a window's start.
    ++window_;
    const auto first = std::lower_bound(hits_.begin(), hits_.end(), from,
                                        [](const Hit& h, int at) { return h.offset < at; });
    const long long end = static_cast<long long>(from) + tokens_;
    Score s;
    int first_at = -1;
    int last = 0;
    for (auto it = first; it != hits_.end() && it->offset < end; ++it) {
      unsigned& seen = seen_in_[static_cast<std::size_t>(it->phrase)];
      s.score += seen == window_ ? 1 : 1000;
      seen = window_;
      if (first_at < 0) first_at = it->offset;
      last = it->offset + sizes_[it->phrase];
    }
    long long adjusted = first_at - (tokens_ - (last - first_at)) / 2;
    if (adjusted + tokens_ > doc_size_) adjusted = doc_size_ - tokens_;
    s.start = static_cast<int>(std::max(adjusted, 0LL));
    return s;
  }

 private:
  const std::vector<Hit>& hits_;
  const std::vector<int>& sizes_;
  int tokens_;
  int doc_size_;
  std::vector<unsigned> seen_in_;  // per phrase: the last window that held it
  unsigned window_ = 0;
};

// The first token of each sentence up to token `last`: the first token of the text, and each
// token after white space that follows a full stop or a colon.
struct SentenceStarts {
  std::string_view doc;
  int last = 0;
  int position = 0;
  std::vector<int> starts;

  static int on_token(void* self, int flags, const char*, int, int start, int) {
    auto& s = *static_cast<SentenceStarts*>(self);
    if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
    if (s.position > s.last) return SQLITE_DONE;
    if (s.position == 0) {
      s.starts.push_back(0);
    } else {
      int i = start - 1;
      char c = 0;
      for (; i >= 0; --i) {
        c = s.doc[static_cast<std::size_t>(i)];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      }
      if (i != start - 1 && (c == '.' || c == ':')) s.starts.push_back(s.position);
    }
    ++s.position;
    return SQLITE_OK;
  }
};

// The tokens of a text from its start up to position `last` (and the one after, which tells a
// reader that stops there to stop), read once for the sentence starts and the highlighting of a
// snippet: the stemming tokenizer costs more than either reader.
class TokenRecord {
 public:
  explicit TokenRecord(int last) : last_(last) {}

  static int on_token(void* self, int flags, const char*, int, int start, int end) {
    auto& r = *static_cast<TokenRecord*>(self);
    r.tokens_.push_back({flags, start, end});
    if (!(flags & FTS5_TOKEN_COLOCATED) && r.position_++ > r.last_) {
      r.whole_ = false;
      return SQLITE_DONE;
    }
    return SQLITE_OK;
  }

  // Gives the tokens to a tokenizer callback as xTokenize would, until it stops. False when the
  // record ended before it stopped and the text holds more: the reader must read the text itself.
  bool play(void* reader, int (*on)(void*, int, const char*, int, int, int)) const {
    for (const Token& t : tokens_) {
      if (on(reader, t.flags, nullptr, 0, t.start, t.end) != SQLITE_OK) return true;
    }
    return whole_;
  }

 private:
  struct Token {
    int flags, start, end;
  };
  int last_;
  int position_ = 0;
  bool whole_ = true;
  std::vector<Token> tokens_;
};

// Runs of overlapping hits, in order: [start, end] in tokens; start -1 after the last.
class JoinedHits {
 public:
  JoinedHits(const std::vector<Hit>& hits, const std::vector<int>& sizes) : hits_(hits), sizes_(sizes) { next(); }

  void next() {
    start = end = -1;
    for (; at_ < hits_.size(); ++at_) {
      const Hit& h = hits_[at_];
      const int last = h.offset - 1 + sizes_[h.phrase];
      if (start < 0) {
        start = h.offset;
        end = last;
      } else if (h.offset <= end) {
        end = std::max(end, last);
      } else {
        break;
      }
    }
  }

  int start = -1;
  int end = -1;

 private:
  const std::vector<Hit>& hits_;
  const std::vector<int>& sizes_;
  std::size_t at_ = 0;
};

// Copies the window [range_start, range_end] of the text with its hits wrapped.
struct Highlighter {
  std::string_view text;
  std::string_view open_mark;
  std::string_view close_mark;
  int range_start = 0;
  int range_end = -1;  // negative: no window, the whole text
  JoinedHits joined;
  int position = 0;
  int copied = 0;  // bytes of the text handled so far
  bool open = false;
  std::string out;

  void copy_to(int offset) {
    if (offset > copied) out.append(text.substr(static_cast<std::size_t>(copied), static_cast<std::size_t>(offset - copied)));
    copied = offset;
  }

  static int on_token(void* self, int flags, const char*, int, int start, int end) {
    auto& h = *static_cast<Highlighter*>(self);
    if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
    const int pos = h.position++;
    if (h.range_end >= 0) {
      if (pos > h.range_end) return SQLITE_DONE;  // nothing after the window changes the result
      if (pos < h.range_start) return SQLITE_OK;
      if (h.range_start && pos == h.range_start) h.copied = start;
    }
    // A hit ends before this token when the token is not part of it and starts past the copy.
    if (h.open && (pos <= h.joined.start || h.joined.start < 0) && start > h.copied) {
      h.out += h.close_mark;
      h.open = false;
    }
    if (pos == h.joined.start && !h.open) {
      h.copy_to(start);
      h.out += h.open_mark;
      h.open = true;
    }
    if (pos == h.joined.end) {
      if (!h.open) {
        h.out += h.open_mark;
        h.open = true;
      }
      h.copy_to(end);
      h.joined.next();
    }
    if (pos == h.range_end) {
      if (h.open) {
        if (h.joined.start >= 0 && pos >= h.joined.start) h.copy_to(end);
        h.out += h.close_mark;
        h.open = false;
      }
      h.copy_to(end);
    }
    return SQLITE_OK;
  }
};

std::string_view text_arg(sqlite3_value* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

// The snippet's arguments after the table (and the hits): column, open, close, ellipsis, tokens.
struct SnippetArgs {
  int column = 0;
  int tokens = 0;
  std::string_view open, close, ellipsis;
};

std::optional<SnippetArgs> snippet_args(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx,
                                        std::string_view name, int argc, sqlite3_value** argv) {
  if (argc != 5) {
    sqlite3_result_error(ctx, ("wrong number of arguments to function " + std::string(name) + "()").c_str(), -1);
    return std::nullopt;
  }
  const sqlite3_int64 column = sqlite3_value_int64(argv[0]);
  if (column < 0 || column >= api->xColumnCount(fts)) {
    sqlite3_result_error(ctx, (std::string(name) + "() needs one column of the table").c_str(), -1);
    return std::nullopt;
  }
  return SnippetArgs{static_cast<int>(column), static_cast<int>(std::clamp<sqlite3_int64>(sqlite3_value_int64(argv[4]), 0, 64)),
                     text_arg(argv[1]), text_arg(argv[2]), text_arg(argv[3])};
}

// The snippet of the row's column from its hits there (column_hits' order) before
// SNIPPET_SCAN_TOKENS + tokens, and the query's phrase sizes.
void write_snippet(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, const SnippetArgs& args,
                   const std::vector<Hit>& hits, const std::vector<int>& sizes) {
  const int column = args.column;
  const int tokens = args.tokens;
  const std::string_view ellipsis = args.ellipsis;
  int rc = SQLITE_OK;
  // Candidates start before SNIPPET_SCAN_TOKENS; the hits of their windows are all kept.
  const auto candidates_end = std::lower_bound(hits.begin(), hits.end(), SNIPPET_SCAN_TOKENS,
                                               [](const Hit& h, int at) { return h.offset < at; });
  int doc_size = 0;
  if (rc == SQLITE_OK) rc = api->xColumnSize(fts, column, &doc_size);
  const char* raw = nullptr;
  int raw_size = 0;
  if (rc == SQLITE_OK) rc = api->xColumnText(fts, column, &raw, &raw_size);
  const std::string_view text = raw ? std::string_view(raw, static_cast<std::size_t>(raw_size)) : std::string_view();

  // The window starts at most half a phrase after the last candidate, or at a sentence start
  // before it, and the highlighting reads its tokens and the one after.
  const bool candidates = candidates_end != hits.begin();
  const int last_candidate = candidates ? std::prev(candidates_end)->offset : 0;
  int longest = 1;
  for (const int size : sizes) longest = std::max(longest, size);
  TokenRecord record(last_candidate + longest + tokens);
  const auto& words = *static_cast<const TokenizerInstance*>(api->xUserData(fts));
  if (rc == SQLITE_OK && raw) rc = words.tokenize(text, FTS5_TOKENIZE_AUX, &record, TokenRecord::on_token);

  SentenceStarts sentences{text, last_candidate};
  if (rc == SQLITE_OK && candidates && !record.play(&sentences, SentenceStarts::on_token)) {
    sentences = SentenceStarts{text, last_candidate};
    rc = words.tokenize(text, FTS5_TOKENIZE_AUX, &sentences, SentenceStarts::on_token);
  }

  Scorer scorer(hits, sizes, tokens, doc_size);
  int best_score = 0;
  int best_start = 0;
  std::size_t sentence = 0;
  for (auto it = hits.begin(); rc == SQLITE_OK && it != candidates_end; ++it) {
    const int at = it->offset;
    if (at > doc_size) {
      rc = SQLITE_CORRUPT_VTAB;
      break;
    }
    const Scorer::Score s = scorer.window(at);
    if (s.score > best_score) {
      best_score = s.score;
      best_start = s.start;
    }
    if (sentences.starts.empty() || doc_size <= tokens) continue;
    while (sentence + 1 < sentences.starts.size() && sentences.starts[sentence + 1] <= at) ++sentence;
    const int from = sentences.starts[sentence];
    if (from >= at) continue;
    const int score = scorer.window(from).score + (from == 0 ? 120 : 100);
    if (score > best_score) {
      best_score = score;
      best_start = from;
    }
  }
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  if (!raw) {
    sqlite3_result_null(ctx);
    return;
  }

  std::optional<Highlighter> highlight;
  const auto start = [&]() -> Highlighter& {
    Highlighter& h = highlight.emplace(text, args.open, args.close, best_start, best_start + tokens - 1,
                                       JoinedHits(hits, sizes));
    if (best_start > 0) h.out += ellipsis;
    while (h.joined.start >= 0 && h.joined.start < best_start) h.joined.next();
    return h;
  };
  if (!record.play(&start(), Highlighter::on_token)) rc = words.tokenize(text, FTS5_TOKENIZE_AUX, &start(), Highlighter::on_token);
  Highlighter& h = *highlight;
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  if (h.open) h.out += h.close_mark;
  if (h.range_end >= doc_size - 1) {
    h.copy_to(raw_size);
  } else {
    h.out += ellipsis;
  }
  sqlite3_result_text64(ctx, h.out.data(), h.out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void bounded_snippet(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
                     sqlite3_value** argv) {
  const auto args = snippet_args(api, fts, ctx, "bounded_snippet", argc, argv);
  if (!args) return;
  std::vector<int> sizes(static_cast<std::size_t>(api->xPhraseCount(fts)));
  for (std::size_t p = 0; p < sizes.size(); ++p) sizes[p] = api->xPhraseSize(fts, static_cast<int>(p));
  int rc = SQLITE_OK;
  const std::vector<Hit> hits = column_hits(api, fts, args->column, SNIPPET_SCAN_TOKENS + args->tokens, rc);
  if (rc != SQLITE_OK) {
    sqlite3_result_error_code(ctx, rc);
    return;
  }
  write_snippet(api, fts, ctx, *args, hits, sizes);
}

void quoted_snippet(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
                    sqlite3_value** argv) {
  const auto* quoted = argc > 0 ? static_cast<const QuotedHits*>(sqlite3_value_pointer(argv[0], QUOTED_HITS)) : nullptr;
  if (!quoted) {
    sqlite3_result_error(ctx, "quoted_snippet: no hits", -1);
    return;
  }
  const auto args = snippet_args(api, fts, ctx, "quoted_snippet", argc - 1, argv + 1);
  if (!args) return;
  if (args->column != 0) {
    sqlite3_result_error(ctx, "quoted_snippet() quotes column 0", -1);
    return;
  }
  const int end = SNIPPET_SCAN_TOKENS + args->tokens;
  std::vector<Hit> hits;
  hits.reserve(quoted->hits.size());
  for (const Hit& h : quoted->hits) {
    if (h.phrase < 0 || static_cast<std::size_t>(h.phrase) >= quoted->sizes.size()) {
      sqlite3_result_error_code(ctx, SQLITE_MISUSE);
      return;
    }
    if (h.offset < end) hits.push_back(h);
  }
  // column_hits' order: by position, and at one position by phrase.
  std::ranges::stable_sort(hits, {}, &Hit::offset);
  write_snippet(api, fts, ctx, *args, hits, quoted->sizes);
}

}  // namespace

QuotedHits quoted_hits(const Bm25Cutoff& cutoff) {
  // Each phrase's hits in turn; quoted_snippet() sorts them. A pass keeps every row that is among
  // the best so far, and quotes only the few that stay.
  const auto from = [&](std::size_t p) { return p < cutoff.same.size() ? cutoff.same[p] : p; };
  std::size_t count = 0;
  for (std::size_t p = 0; p < cutoff.quoted.size(); ++p) count += cutoff.quoted[from(p)].size();
  QuotedHits out{{}, cutoff.sizes};
  out.hits.reserve(count);
  for (std::size_t p = 0; p < cutoff.quoted.size(); ++p) {
    for (const int offset : cutoff.quoted[from(p)]) out.hits.push_back({static_cast<int>(p), offset});
  }
  return out;
}

Result<fts5_api*> fts5_of(sqlite::Connection& db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.raw(), "SELECT fts5(?1)", -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_pointer(st, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(st);
  }
  sqlite3_finalize(st);
  if (!api) return fail(CoreError::sqlite("no FTS5 in this SQLite"));
  return api;
}

Status register_fts_functions(sqlite::Connection& db) {
  fts5_api* api = QV_TRY(fts5_of(db));
  if (api->xCreateFunction(api, "counted_bm25", nullptr, counted_bm25, nullptr) != SQLITE_OK ||
      api->xCreateFunction(api, "pruned_bm25", nullptr, pruned_bm25, nullptr) != SQLITE_OK) {
    return fail(CoreError::sqlite(db.error_message()));
  }
  // Each snippet function owns its tokenizer, deleted with the function.
  const std::pair<const char*, fts5_extension_function> snippets[] = {{"bounded_snippet", bounded_snippet},
                                                                      {"quoted_snippet", quoted_snippet}};
  const auto destroy = [](void* words) { delete static_cast<TokenizerInstance*>(words); };
  for (const auto& [name, function] : snippets) {
    auto words = std::make_unique<TokenizerInstance>(QV_TRY(TokenizerInstance::make(api, kBoundaries)));
    if (api->xCreateFunction(api, name, words.get(), function, destroy) != SQLITE_OK) {
      return fail(CoreError::sqlite(db.error_message()));  // a function not made does not own it
    }
    words.release();
  }
  return {};
}

}  // namespace qv::index
