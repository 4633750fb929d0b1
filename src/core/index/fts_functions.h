// The full-text functions a keyword search ranks and quotes chunks with, at a cost that does not
// depend on how often the searched words occur in one chunk beyond reading their positions once.
//
// FTS5's own bm25() and snippet() list every hit of a row in one array first (three integers per
// hit, merged from the words' position lists), and snippet() then scores every hit against every
// other one and tokenizes the whole column twice: one chunk of a few megabytes of one repeated
// word kept a search busy for minutes. These take the same arguments and give the same answers:
//
// - counted_bm25(chunks_fts, weight, ...): bm25() from each word's hits counted per column as its
//   position list is read, with no array of hits.
// - pruned_bm25(chunks_fts, cutoff, weight, ...): counted_bm25() for a search that keeps only the
//   best rows: NULL for a row that cannot rank strictly better than the cutoff's worst, known
//   without reading the row's size; and the phrases' figures, for the caller to see which rows
//   can still rank at all. Each rank is left in the cutoff too, so a statement can keep only the
//   rows that rank.
// - bounded_snippet(chunks_fts, column, open, close, ellipsis, tokens): snippet(), found in time
//   proportional to the hits near each candidate and to the tokens before the chosen window, as
//   hits sorted by position make a window's hits one run of them. Only the first
//   SNIPPET_SCAN_TOKENS tokens of a column are searched for the window: a chunk longer than that
//   is no prose any more, and for every shorter one the result is snippet()'s, byte for byte.
// - quoted_snippet(chunks_fts, hits, column, open, close, ellipsis, tokens): bounded_snippet() of
//   a row from the hits pruned_bm25() kept of it (bound under QUOTED_HITS), for a statement on
//   that row alone (rowid = ?): the same text, without FTS5 finding the query's phrases in the
//   row again, a seek through every word's hit list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/error.h"
#include "core/sqlite.h"

struct fts5_api;

namespace qv::index {

inline constexpr int SNIPPET_SCAN_TOKENS = 16384;

// A row's hits in column 0 before SNIPPET_SCAN_TOKENS and the most tokens a snippet shows, each
// phrase's in turn (or already in position order): quoted_snippet() reads them in position order
// and, at one position, phrase order. With each phrase's size in tokens. Bound with
// Statement::bind_pointer under QUOTED_HITS.
struct QuotedHit {
  int phrase = 0;
  int offset = 0;  // token position in the column
};
struct QuotedHits {
  std::vector<QuotedHit> hits;
  std::vector<int> sizes;  // per phrase
};
inline constexpr int QUOTED_HITS_END = SNIPPET_SCAN_TOKENS + 64;
inline constexpr char QUOTED_HITS[] = "qv-quoted-hits";

// What pruned_bm25() shares with its caller over one search, bound with Statement::bind_pointer
// under BM25_CUTOFF. Once `full`, a row whose rank (counted_bm25's: lower is better) can be no
// lower than `worst` ranks NULL. The caller moves it as its best rows change, between the rows of
// one statement.
//
// The rank is of the query's phrases from `first_phrase` on: a caller may put phrases before them
// that only choose the rows. The phrases' figures are filled in at the first row ranked, and a
// later statement of the same search, in the same read transaction, ranks with them as they are.
struct Bm25Cutoff {
  bool full = false;
  double worst = 0;
  int first_phrase = 0;
  double avgdl = 0;
  std::vector<double> idf;   // per ranked phrase
  // Per ranked phrase: the rows holding it. The caller may set it before the first row with
  // the counts it knows of this state of the index, -1 for the others; only those are counted.
  std::vector<std::int64_t> rows;
  std::vector<double> most;  // per ranked phrase: more than it can add to a row's score, rounding included
  // Set by the caller, per ranked phrase: the first ranked phrase that is the same quoted string,
  // whose hits it shares (a title pasted as a query repeats its words). Empty: each is its own.
  std::vector<std::size_t> same;
  // Set by the caller with `same`: the statement names each of those first phrases once, in
  // their order, and no repeat. The rank is still the whole query's, every repeat adding its
  // share in its place, while FTS5 steps through each word's hit list once rather than once per
  // repeat.
  bool repeats_left_out = false;
  // With `quote` set, each row ranked (not NULL) leaves its hits here for the caller to keep:
  // `quoted_row` names the row, and each ranked phrase's column-0 positions before
  // QUOTED_HITS_END are in `quoted` (a phrase that is the same as an earlier one: empty).
  bool quote = false;
  std::int64_t quoted_row = 0;
  std::vector<std::vector<int>> quoted;
  std::vector<int> sizes;  // per ranked phrase, filled in with the figures
  // Set by the caller, each in rising order: the only rows that may rank, and rows that may not.
  // A row turned away ranks NULL without its hits read. None: every row may.
  const std::vector<std::int64_t>* only = nullptr;
  const std::vector<std::int64_t>* except = nullptr;
  // Left by each row: the rank of the last row ranked, for a statement that keeps only the rows
  // ranked (the function in its WHERE) to read after each step; and whether a row that could
  // rank was passed over as no better than `worst`.
  double rank = 0;
  bool passed_over = false;

  bool admits(std::int64_t rowid) const {
    const auto in = [rowid](const std::vector<std::int64_t>* list) { return std::ranges::binary_search(*list, rowid); };
    return (!only || in(only)) && !(except && in(except));
  }
};
inline constexpr char BM25_CUTOFF[] = "qv-bm25-cutoff";

// The hits of the row Bm25Cutoff::quoted_row, as quoted_snippet() takes them.
QuotedHits quoted_hits(const Bm25Cutoff& cutoff);

// The connection's FTS5 interface.
Result<fts5_api*> fts5_of(sqlite::Connection& db);

// Registers counted_bm25(), pruned_bm25(), bounded_snippet() and quoted_snippet() on the connection.
Status register_fts_functions(sqlite::Connection& db);

}  // namespace qv::index
