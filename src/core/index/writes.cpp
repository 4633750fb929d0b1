/*
 * Deletes the rows of a note, records file stamps, works out when a note is due for review and
 * prepares heading and title text for the full-text index. remove_note looks up the note, deletes
 * its rows under a savepoint, and only then updates the vector cache and the graph, which live
 * outside that savepoint. review_due passes a date through parse_date, add_review_every and
 * format_date, and any step that cannot give a valid date ends in no result. Day and month sums
 * use 64-bit integers and are range-checked before they become a calendar date.
 */
#include "core/index/writes.h"

#include <charconv>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/utf8.h"
#include "core/note/chunk.h"
#include "core/index/graph.h"
#include "core/index/note_problems.h"
#include "core/index/vector_store.h"

namespace qv::index {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms), in
// 64-bit arithmetic so that long intervals cannot overflow before the range check.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from 1 March, so January and February belong to the year before and a leap
  // day comes last.
  y -= m <= 2;
  // Division rounds toward zero, so negative years are shifted to round down: year -1 gives -400 /
  // 400 = -1.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
  // 135080 - 719468 is 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t y;
  unsigned m, d;
};

Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days so that dividing by 365 gives the year. On the last day of an era, doe
  // 146096, this is (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March as 0, so 10 and 11 are January and February, for which the next
  // line adds the year back.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

constexpr std::int64_t kMinYear = -32767;
constexpr std::int64_t kMaxYear = 32767;

std::optional<std::chrono::year_month_day> make_date(std::int64_t y, unsigned m, unsigned d) {
  // Checked before the cast to int. Month and day are not checked here, which is why parse_date
  // also asks ok().
  if (y < kMinYear || y > kMaxYear) return std::nullopt;
  return std::chrono::year_month_day{std::chrono::year{static_cast<int>(y)}, std::chrono::month{m},
                                     std::chrono::day{d}};
}

// "%Y-%m-%d" of exactly the given text: a year of four or more digits, a month and a day of one
// or two digits, and nothing after.
std::optional<std::chrono::year_month_day> parse_date(std::string_view s) {
  // Reads digits from `i` on, at most `max_digits`, and leaves `i` behind them. With nine digits
  // at most, the value cannot overflow.
  auto number = [&](std::size_t& i, std::size_t min_digits, std::size_t max_digits) -> std::optional<std::int64_t> {
    std::int64_t v = 0;
    std::size_t n = 0;
    while (i < s.size() && n < max_digits && s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + (s[i] - '0');
      ++i;
      ++n;
    }
    if (n < min_digits) return std::nullopt;
    return v;
  };
  std::size_t i = 0;
  const auto y = number(i, 4, 9);
  if (!y || i >= s.size() || s[i++] != '-') return std::nullopt;
  const auto m = number(i, 1, 2);
  if (!m || i >= s.size() || s[i++] != '-') return std::nullopt;
  const auto d = number(i, 1, 2);
  if (!d || i != s.size()) return std::nullopt;
  const auto date = make_date(*y, static_cast<unsigned>(*m), static_cast<unsigned>(*d));
  // ok() turns down days the month does not have, such as 2023-02-29.
  if (!date || !date->ok()) return std::nullopt;
  return date;
}

std::string format_date(std::chrono::year_month_day d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

}  // namespace

// Stops at the first statement that fails, with the earlier ones already run, so the caller needs
// a transaction or savepoint around it.
Status delete_note_rows_by_id(sqlite::Connection& db, std::string_view id) {
  // Full-text rows first: they are found through chunks, and FTS5 reads the words to remove from
  // the rows they were made of. Only rows the keyword index holds (its row sizes say which): it
  // cannot tell a row it never took, or one removed before (a sync batch removes those of the
  // notes it replaces at its start), and would remove their words once more. The rows that hang
  // off the note go by name rather than by the cascade, which a sync batch runs without (see
  // Batch).
  static constexpr std::string_view kDeletes[] = {
      "DELETE FROM chunks_fts WHERE rowid IN (SELECT c.chunk_id FROM chunks c JOIN chunks_fts_docsize d"
      " ON d.id = c.chunk_id WHERE c.note_id = ?1)",
      "DELETE FROM chunks WHERE note_id = ?1",
      "DELETE FROM links WHERE from_id = ?1",
      "DELETE FROM tags WHERE note_id = ?1",
      "DELETE FROM aliases WHERE note_id = ?1",
      "DELETE FROM assets WHERE note_id = ?1",
      "DELETE FROM notes WHERE id = ?1",
  };
  for (const std::string_view sql : kDeletes) QV_TRY(db.execute_cached(sql, id));
  return {};
}

Status delete_note_rows(sqlite::Connection& db, std::string_view path) {
  // The stamp and the problems go by path, before the lookup, so they are cleared even when no
  // note stands at the path.
  QV_TRY(db.execute_cached("DELETE FROM file_stamps WHERE path = ?1", path));
  QV_TRY_VOID(forget_problems(db, path));
  std::optional<std::string> id;
  {
    auto st = QV_TRY(db.prepare_cached("SELECT id FROM notes WHERE path = ?1"));
    QV_TRY_VOID(st.bind(path));
    if (QV_TRY(st.step())) id = QV_TRY(st.get<std::string>(0));
  }
  if (!id) return {};
  return delete_note_rows_by_id(db, *id);
}

Status remove_note(Index& index, std::string_view path) {
  auto& db = index.db();
  // Rowid and id are read now because the rows that hold them are about to go, while the cache and
  // the graph need them afterwards.
  std::optional<std::pair<std::int64_t, std::string>> found;
  {
    auto st = QV_TRY(db.prepare_cached("SELECT rowid, id FROM notes WHERE path = ?1"));
    QV_TRY_VOID(st.bind(path));
    if (QV_TRY(st.step())) found.emplace(QV_TRY(st.get<std::int64_t>(0)), QV_TRY(st.get<std::string>(1)));
  }
  {
    auto sp = QV_TRY(Savepoint::begin(index));
    QV_TRY_VOID(delete_note_rows(db, path));
    QV_TRY_VOID(sp.release());
  }
  // A failed delete has returned by now, so the vector cache and the graph change only once the
  // rows are gone.
  if (found) {
    forget_note_vectors(index, found->first);
    const std::string stale[] = {found->second};
    update_graph(index, stale, std::nullopt);
  }
  return {};
}

Result<std::int64_t> write_file_stamp(Index& index, std::string_view path, std::int64_t mtime_ns, std::int64_t size) {
  // The hash comes from the note's own row; for a path without a note nothing is inserted and the
  // result is 0.
  return index.db().execute_cached(
      "INSERT OR REPLACE INTO file_stamps (path, mtime_ns, size, content_hash)\n"
      "                 SELECT path, ?2, ?3, content_hash FROM notes WHERE path = ?1",
      path, mtime_ns, size);
}

std::optional<std::chrono::year_month_day> add_review_every(std::chrono::year_month_day date, std::string_view interval) {
  std::string_view text = unicode::trim(interval);
  if (text.empty()) return std::nullopt;
  const char unit = text.back();
  if (unit != 'd' && unit != 'w' && unit != 'm' && unit != 'y') return std::nullopt;
  std::string_view digits = unicode::trim(text.substr(0, text.size() - 1));
  // One plus sign is taken off by hand because from_chars does not accept it. "+6 m" becomes 6
  // months, while "-3d" and "+ 6m" give nothing.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t count = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // Turns down counts too large for 32 bits and text left after the number, as in "3xd".
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;

  const std::int64_t y = static_cast<int>(date.year());
  const unsigned m = static_cast<unsigned>(date.month());
  const unsigned d = static_cast<unsigned>(date.day());
  if (unit == 'd' || unit == 'w') {
    // The largest count in weeks is about 30 billion days, which needs 64 bits; make_date then
    // rejects the year it leads to.
    const std::int64_t add = static_cast<std::int64_t>(count) * (unit == 'w' ? 7 : 1);
    const Civil c = civil_from_days(days_from_civil(y, m, d) + add);
    return make_date(c.y, c.m, c.d);
  }
  const std::int64_t months = static_cast<std::int64_t>(count) * (unit == 'y' ? 12 : 1);
  const std::int64_t total = y * 12 + (m - 1) + months;
  // Rounds down for negative totals too, so the month stays in 1 to 12: total -1 gives year -1,
  // month 12.
  const std::int64_t ny = total >= 0 ? total / 12 : (total - 11) / 12;
  const auto nm = static_cast<unsigned>(total - ny * 12 + 1);
  if (ny < kMinYear || ny > kMaxYear) return std::nullopt;
  const std::chrono::year_month_day_last last{std::chrono::year{static_cast<int>(ny)},
                                              std::chrono::month_day_last{std::chrono::month{nm}}};
  // A day past the end of the target month becomes its last day: 2024-01-31 plus 1m has total
  // 24289, so year 2024, month 2, day 29.
  return make_date(ny, nm, std::min(d, static_cast<unsigned>(last.day())));
}

std::optional<std::string> review_due(const NoteMeta& meta) {
  // A verified date that cannot be read gives no result; the created date is not tried in its
  // place.
  const auto& when = meta.verified ? meta.verified : meta.created;
  if (!when || when->size() < 10) return std::nullopt;
  // The ten bytes must be a whole date, so "2024-1-15T08:00" fails on the T left at the end.
  const std::string_view head = std::string_view(*when).substr(0, 10);
  // A cut inside a multi-byte character gives no date.
  if (when->size() > 10 && (static_cast<unsigned char>((*when)[10]) & 0xC0) == 0x80) return std::nullopt;
  const auto date = parse_date(head);
  if (!date) return std::nullopt;
  // Without an interval of its own, a note dated 2024-03-01 is due on 2024-08-28.
  const auto due = add_review_every(*date, meta.review_every.value_or("180d"));
  if (!due) return std::nullopt;
  return format_date(*due);
}

void FtsTags::add(std::string_view tag) {
  if (joined_ > FTS_TAGS_LIMIT) return;
  // Counted even when the tag does not fit, so later, shorter tags stay out too. With a limit of
  // 10, say, "alpha" makes 6, "gamma" makes 12 and is left out, and so is a following "x".
  joined_ += 1 + tag.size();
  if (joined_ > FTS_TAGS_LIMIT) return;
  text_.push_back(' ');
  text_.append(tag);
}

std::string fts_heading(std::string_view heading_path, std::span<const std::string> tags) {
  FtsTags joined;
  for (const auto& tag : tags) joined.add(tag);
  // Each tag brings its own leading space, so the joined text can follow the heading directly.
  return std::string(heading_path) + joined.text();
}

// The result is a view, so the title's storage must outlive it.
std::string_view fts_title(std::string_view title) { return utf8::prefix(title, chunk::HEADING_TEXT_LIMIT); }

}  // namespace qv::index
