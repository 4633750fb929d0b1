// The prompt kit's printers and widgets.
#include "cli/clack.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "base/unicode.h"
#include "cli/progress.h"

namespace qv::clack {
namespace {

using term::Style;
using term::Terminal;
using Kind = platform::Key::Kind;

constexpr std::string_view kBar = "│";
constexpr std::string_view kCorner = "└";
constexpr std::string_view kTopCorner = "┌";
constexpr std::string_view kRule = "─";
constexpr std::string_view kOpen = "◆";
constexpr std::string_view kDone = "◇";
constexpr std::string_view kStop = "■";
constexpr std::string_view kSelected = "●";
constexpr std::string_view kEmpty = "○";
constexpr std::string_view kPointer = "❯";
constexpr std::string_view kBullet = "•";
constexpr std::string_view kWarning = "▲";
constexpr std::string_view kProgress = "◒";

constexpr Style kDim{.dim = true};
constexpr Style kBold{.bold = true};
constexpr Style kGreen{.colour = term::kGreen};

std::string bar(const Terminal& t) { return t.paint(kDim, kBar); }
std::string corner(const Terminal& t) { return t.paint(kDim, kCorner); }
// A reversed space drawn as part of the frame marks the end of the typed text, so the place shows
// even where the real cursor is hidden.
std::string text_cursor(const Terminal& t) { return t.paint({.reverse = true}, " "); }
std::string heading(const Terminal& t, std::string_view title) {
  return t.paint(kGreen, kOpen) + "  " + t.paint(kBold, title);
}

void lines_ignoring_errors(Terminal& t, const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    if (!t.write_line(line)) return;
  }
}

// Characters that may join a query or a text: none of the C0 and C1 controls, nor DEL.
bool printable(char32_t ch) { return ch >= 32 && !(ch >= 127 && ch <= 159); }

void pop_char(std::string& s) {
  if (s.empty()) return;
  // Deletes one whole code point: bytes of the form 10xxxxxx continue a UTF-8 character, so the
  // index walks back to its lead byte. For "aé" (61 c3 a9) it goes from a9 to c3, leaving "a".
  std::size_t at = s.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xc0) == 0x80) --at;
  s.erase(at);
}

std::string join(const std::vector<std::string>& names, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ", ";
    out += names[i];
  }
  return out;
}

// The widget's raw mode, with the cursor hidden when asked.
std::expected<platform::RawMode, Failure> start(Terminal& t, bool hide_cursor) {
  auto raw = t.raw_mode();
  if (!raw) return raw;
  if (hide_cursor) {
    if (auto hidden = raw->hide_cursor(); !hidden) {
      return std::unexpected(term::terminal_error("hiding the cursor", hidden.error()));
    }
  }
  return raw;
}

std::expected<platform::Key, Failure> next_key(platform::RawMode& raw) {
  auto key = raw.read_key();
  if (!key) return std::unexpected(term::terminal_error("reading keys from the terminal", key.error()));
  return *key;
}

std::expected<void, Failure> show_cursor(platform::RawMode& raw) {
  if (auto shown = raw.show_cursor(); !shown) return std::unexpected(term::terminal_error("showing the cursor", shown.error()));
  return {};
}

// One widget's dialogue: the frame `lines` gives is redrawn before every key; Enter ends it with
// the value to show and the answer that `submit` gives, Escape with nothing, and every other key
// goes to `on_key`. A hidden cursor is shown again at the end.
template <typename T>
Answer<T> converse(Terminal& t, std::string_view title, bool hide_cursor,
                   const std::function<std::vector<std::string>()>& lines,
                   const std::function<void(const platform::Key&)>& on_key,
                   const std::function<std::pair<std::string, T>()>& submit) {
  auto raw = start(t, hide_cursor);
  if (!raw) return std::unexpected(raw.error());
  Frame frame(t);
  for (;;) {
    // The frame comes first in each round because `lines` may refresh state that `on_key` uses, as
    // multiselect does with its list of matches.
    if (auto drawn = frame.redraw(lines()); !drawn) return std::unexpected(drawn.error());
    auto key = next_key(*raw);
    if (!key) return std::unexpected(key.error());
    if (key->kind != Kind::Enter && key->kind != Kind::Escape) {
      on_key(*key);
      continue;
    }
    // Left empty on Escape: cancelling is a successful call without a value, while an error in the
    // result means the terminal failed.
    std::optional<T> answer;
    std::expected<void, Failure> drawn;
    if (key->kind == Kind::Enter) {
      // submit runs before the closing frame is drawn, as that frame shows its text. The shown
      // text and the answer may differ: select shows a label and answers with a position.
      auto [shown, value] = submit();
      drawn = frame.submit(title, shown);
      answer = std::move(value);
    } else {
      drawn = frame.cancel(title);
    }
    if (!drawn) return std::unexpected(drawn.error());
    if (hide_cursor) {
      if (auto shown = show_cursor(*raw); !shown) return std::unexpected(shown.error());
    }
    return answer;
  }
}

}  // namespace

void intro(std::string_view title, Terminal& t) {
  lines_ignoring_errors(t, {t.paint(kDim, kTopCorner) + "  " + t.paint(kBold, title), bar(t)});
}

std::string note_line_text(std::string_view message, std::string_view detail, bool colour) {
  std::string line = term::styled(colour, kGreen, kDone) + "  " + std::string(message);
  if (!detail.empty()) line += "  " + term::styled(colour, kDim, detail);
  return line + "\n";
}

std::string step_text(std::string_view title, std::string_view body, bool colour) {
  const std::string bar = term::styled(colour, kDim, kBar);
  return bar + "\n" + term::styled(colour, kGreen, kOpen) + "  " + term::styled(colour, {.colour = "38;5;191", .bold = true}, title) +
         "\n" + bar + "  " + term::styled(colour, kDim, body) + "\n" + term::styled(colour, kDim, kCorner) + "\n\n";
}

void step(std::string_view title, std::string_view body, Terminal& t) {
  [[maybe_unused]] auto written = t.write(step_text(title, body, t.colour()));
}

void note_line(std::string_view message, std::string_view detail, Terminal& t) {
  [[maybe_unused]] auto written = t.write(note_line_text(message, detail, t.colour()));
}

void bar_text(std::string_view text, Terminal& t) { lines_ignoring_errors(t, {bar(t) + "  " + std::string(text)}); }

void warn(std::string_view message, Terminal& t) {
  const Style yellow{.colour = term::kYellow};
  lines_ignoring_errors(t, {t.paint(yellow, kWarning) + "  " + t.paint(yellow, message)});
}

void progress(std::string_view message, std::uint64_t done, std::uint64_t total, Terminal& t) {
  // The carriage return and the erase-line sequence wipe the previous message, and no newline
  // follows, so repeated calls update one row.
  std::string line = "\r\x1b[2K" + t.paint({.colour = term::kMagenta}, kProgress) + "  " + std::string(message) + " " +
                     t.paint(kDim, fmt::format("{} of {} MB", cli::whole_megabytes(done), cli::whole_megabytes(total)));
  [[maybe_unused]] auto written = t.write(line);
}

void clear_line(Terminal& t) { [[maybe_unused]] auto cleared = t.clear_line(); }

// Replaces the previous frame in place: the rows drawn last time are cleared, then the new ones
// are written in one go. A frame of 5 lines followed by one of 3 clears 5 and leaves drawn_ at 3.
std::expected<void, Failure> Frame::redraw(const std::vector<std::string>& lines) {
  if (drawn_ > 0) {
    if (auto cleared = t_.clear_last_lines(drawn_); !cleared) return cleared;
  }
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  if (auto written = t_.write(text); !written) return written;
  // The count is of entries, one newline each, so an entry must not contain a newline itself. It
  // changes only after the write succeeds.
  drawn_ = lines.size();
  return {};
}

// Goes through redraw, so the answered question shrinks from its full frame to three lines. The
// last bar joins it to whatever is printed next.
std::expected<void, Failure> Frame::submit(std::string_view title, std::string_view value) {
  return redraw({t_.paint(kGreen, kDone) + "  " + t_.paint(kBold, title), bar(t_) + "  " + t_.paint(kDim, value), bar(t_)});
}

std::expected<void, Failure> Frame::cancel(std::string_view title) {
  return redraw({t_.paint({.colour = term::kRed}, kStop) + "  " + t_.paint(kBold, title),
                 bar(t_) + "  " + t_.paint({.dim = true, .crossed = true}, "Cancelled")});
}

std::string option_row(const Terminal& t, const Choice& choice, bool selected, bool active) {
  // The blank in place of the pointer keeps the columns aligned. `active` is the row under the
  // cursor and `selected` the ticked state, which vary independently in multiselect.
  std::string line = bar(t) + " " + (active ? t.paint({.colour = term::kCyan}, kPointer) : std::string(" ")) + " " +
                     (selected ? t.paint(kGreen, kSelected) : t.paint(kDim, kEmpty)) + " " +
                     (active ? t.paint({.underline = true}, choice.label) : choice.label);
  if (choice.hint) line += t.paint(kDim, " (" + *choice.hint + ")");
  return line;
}

std::string rule(const Terminal& t, std::size_t n) {
  // The rule character takes several bytes in UTF-8, so it is appended as a string n times; `n`
  // counts characters, not bytes.
  std::string run;
  for (std::size_t i = 0; i < n; ++i) run += kRule;
  return t.paint(kDim, run);
}

// Returns positions in `choices`, in their order, so a filtered row can be traced back to its
// choice. With labels "Alpha" and "Beta", the query "BE" gives {1}; an empty query gives every
// position.
std::vector<std::size_t> matches(const std::vector<Choice>& choices, std::string_view query) {
  const std::string q = unicode::lower(query);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (q.empty() || unicode::lower(choices[i].label).find(q) != std::string::npos) out.push_back(i);
  }
  return out;
}

std::vector<std::size_t> selected_positions(const std::vector<bool>& flags, std::size_t from, std::size_t to) {
  std::vector<std::size_t> out;
  for (std::size_t i = from; i < std::min(to, flags.size()); ++i) {
    if (flags[i]) out.push_back(i);
  }
  return out;
}

Answer<std::size_t> select(std::string_view title, const std::vector<Choice>& choices, std::size_t initial,
                           Terminal& t) {
  // A start position past the end is moved to the last choice: 9 with three choices gives 2.
  std::size_t cursor = std::min(initial, choices.empty() ? 0 : choices.size() - 1);
  return converse<std::size_t>(
      t, title, true,
      [&] {
        std::vector<std::string> lines{heading(t, title)};
        for (std::size_t i = 0; i < choices.size(); ++i) lines.push_back(option_row(t, choices[i], i == cursor, i == cursor));
        lines.push_back(corner(t));
        return lines;
      },
      [&](const platform::Key& key) {
        if (key.kind == Kind::Up && cursor > 0) --cursor;
        // Written as cursor + 1 because size() - 1 would wrap around on an empty list. The cursor
        // stops at either end.
        if (key.kind == Kind::Down && cursor + 1 < choices.size()) ++cursor;
      },
      [&] { return std::pair{choices[cursor].label, cursor}; });
}

// `selected` is indexed by position in `choices` and `cursor` by row in `found`, the current
// matches; `found[cursor]` converts one to the other. Because ticks belong to choices and not
// rows, they survive a change of the query.
Answer<std::vector<std::size_t>> multiselect(std::string_view title, const std::optional<AlwaysIncluded>& group,
                                             const std::vector<Choice>& choices, std::vector<bool> selected,
                                             Terminal& t) {
  // Brings the caller's ticks to the length of `choices`: missing entries become unticked, surplus
  // ones are dropped.
  selected.resize(choices.size(), false);
  std::string query;
  std::size_t cursor = 0;
  std::vector<std::size_t> found;
  // The group's name, then the labels of every selected choice, matching the query or not.
  auto names = [&] {
    std::vector<std::string> out;
    if (group) out.push_back(group->name);
    for (std::size_t i : selected_positions(selected, 0, choices.size())) out.push_back(choices[i].label);
    return out;
  };
  auto lines = [&] {
    found = matches(choices, query);
    // A longer query may leave fewer rows than the cursor's place: on row 4 with 2 matches left it
    // moves to row 1, so found[cursor] stays valid whenever found is not empty.
    cursor = std::min(cursor, found.empty() ? 0 : found.size() - 1);
    std::vector<std::string> out{heading(t, title)};
    if (group) {
      out.push_back(bar(t));
      out.push_back(bar(t) + "  " + rule(t, 2) + " " + t.paint(kBold, group->name) + " " +
                    t.paint(kDim, "── always included") + " " + rule(t, 12));
      for (const auto& item : group->items) {
        out.push_back(bar(t) + "    " + t.paint(kGreen, kBullet) + " " + t.paint(kBold, item));
      }
      if (group->more > 0) out.push_back(bar(t) + "    " + t.paint(kDim, fmt::format("…and {} more", group->more)));
      out.push_back(bar(t));
      out.push_back(bar(t) + "  " + rule(t, 2) + " " + t.paint(kBold, "Harnesses") + " " + rule(t, 29));
    }
    out.push_back(bar(t) + "  " + t.paint(kDim, "Search:") + " " + query + text_cursor(t));
    out.push_back(bar(t) + "  " + t.paint(kDim, "↑↓ move, space select, enter confirm"));
    out.push_back(bar(t));
    if (found.empty()) out.push_back(bar(t) + "  " + t.paint(kDim, "No matches found"));
    for (std::size_t place = 0; place < found.size(); ++place) {
      out.push_back(option_row(t, choices[found[place]], selected[found[place]], place == cursor));
    }
    out.push_back(bar(t));
    const std::vector<std::string> all = names();
    // The group alone does not count as a selection here, so the test looks at the ticks and not
    // at `all`, which holds the group's name too.
    if (!selected_positions(selected, 0, choices.size()).empty()) {
      // Keeps the line short: five names show the first three and " +2 more". The group's name,
      // when there is one, takes the first of those places.
      std::string shown = all.size() <= 3 ? join(all, 0, all.size())
                                          : join(all, 0, 3) + fmt::format(" +{} more", all.size() - 3);
      out.push_back(bar(t) + "  " + t.paint(kGreen, "Selected:") + " " + shown);
    } else {
      out.push_back(bar(t) + "  " + t.paint(kDim, "Selected: none of these"));
    }
    out.push_back(corner(t));
    return out;
  };
  auto on_key = [&](const platform::Key& key) {
    // Runs against the `found` of the last draw; a query edited here takes effect on the matches
    // at the next one.
    if (key.kind == Kind::Up && cursor > 0) --cursor;
    if (key.kind == Kind::Down && cursor + 1 < found.size()) ++cursor;
    if (key.kind == Kind::Backspace) pop_char(query);
    if (key.kind != Kind::Char) return;
    if (key.ch == U' ') {
      // Space never enters the query: it ticks the choice under the cursor.
      if (!found.empty()) selected[found[cursor]] = !selected[found[cursor]];
    } else if (printable(key.ch)) {
      unicode::append_utf8(query, key.ch);
    }
  };
  return converse<std::vector<std::size_t>>(t, title, true, lines, on_key, [&] {
    // The closing line names the group, but the answer holds just the ticked positions, hidden by
    // the query or not. Enter with nothing ticked gives an empty list, unlike Escape, which gives
    // no list.
    const std::vector<std::string> all = names();
    return std::pair{join(all, 0, all.size()), selected_positions(selected, 0, choices.size())};
  });
}

Answer<std::string> text(std::string_view title, std::string_view placeholder, Terminal& t) {
  std::string input;
  return converse<std::string>(
      t, title, false,
      [&] {
        std::string field = input.empty() ? t.paint(kDim, placeholder) : input;
        return std::vector<std::string>{heading(t, title), bar(t) + "  " + field + text_cursor(t), corner(t)};
      },
      [&](const platform::Key& key) {
        if (key.kind == Kind::Backspace) pop_char(input);
        // A space is ordinary text here, unlike in multiselect.
        if (key.kind == Kind::Char && printable(key.ch)) unicode::append_utf8(input, key.ch);
      },
      [&] {
        // Trimming comes before the empty check, so input of spaces alone falls back to the
        // placeholder; "  notes " gives "notes".
        std::string answer(unicode::trim(input));
        if (answer.empty()) answer = placeholder;
        return std::pair{answer, answer};
      });
}

}  // namespace qv::clack
