// Cortex cards, hints and the picker.
#include "cli/cortex_cards.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/unicode.h"
#include "cli/clack.h"
#include "cli/colour.h"

namespace qv::cli {
namespace {

using usage::paint;

// Turns cortex entries into display text: cards of several lines, one-line hints and the rows of
// an interactive picker. Cards and hints take their memory, decision and fact counts from one
// shared helper, so a change of wording there reaches both. The picker pads its rows to the widest
// name, adds one more row for a new cortex, and maps the index it gets back onto an entry's path
// or onto that extra row. Nothing is kept between calls; the text depends on the entries, the
// colour flag and the time used for ages.
std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// The memories, decisions and facts of a cortex, as the card and the hint both count them.
std::vector<std::string> note_counts(const CortexSummary& s) {
  return {counted(s.memories, "memory", "memories"), counted(s.decisions, "decision", "decisions"),
          counted(s.facts, "fact", "facts")};
}

// The separator goes before each part but the first, so an empty list gives an empty string and a
// single part comes back unchanged.
std::string join(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += between;
    out += parts[i];
  }
  return out;
}

// The client's own info names the session when present, otherwise the recorded client does. An age
// that time_ago can't give is left out, so the line may shrink to the name alone, without a
// trailing comma.
std::string session_line(const presence::Presence& s, bool colour, core::TimePoint now) {
  std::string line = "  " + paint(colour, Tone::Good, s.client_info.value_or(s.client));
  if (s.cwd) line += " in " + *s.cwd;
  std::vector<std::string> parts;
  if (auto age = lib::time_ago(s.started, now)) parts.push_back("started " + *age);
  if (s.last_call) {
    if (auto age = lib::time_ago(*s.last_call, now)) parts.push_back("last call " + *age);
  }
  if (s.via == "app") parts.push_back("through the host");
  if (!parts.empty()) line += paint(colour, Tone::Dim, ", " + join(parts, ", "));
  return line + "\n";
}

// The notes the index could not take as they are: how many, then the first few with why.
std::string problem_lines(const std::vector<index::NoteProblem>& problems, bool colour) {
  constexpr std::size_t kShown = 5;
  if (problems.empty()) return {};
  std::size_t notes = 1;
  // Adds one whenever the path differs from the one before, so the problems of one note must stand
  // next to each other: paths a, a, b count as 2 notes, but a, b, a would count as 3.
  for (std::size_t i = 1; i < problems.size(); ++i) notes += problems[i].path != problems[i - 1].path;
  std::string out = "  " + paint(colour, Tone::Warn, counted(notes, "note", "notes") + " with problems:") + "\n";
  for (std::size_t i = 0; i < problems.size() && i < kShown; ++i) {
    out += "    " + problems[i].path + paint(colour, Tone::Dim, " (" + problems[i].problem + ")") + "\n";
  }
  // The remainder counts problems, not notes: 7 problems print 5 lines and then "and 2 more",
  // whatever the heading says.
  if (problems.size() > kShown) {
    out += "    " + paint(colour, Tone::Dim, fmt::format("and {} more: quillvane status --json lists them", problems.size() - kShown)) + "\n";
  }
  return out;
}

}  // namespace

std::string cortex_block(const CortexEntry& e, bool colour, core::TimePoint now) {
  std::string out = e.agents ? paint(colour, Tone::Good, "●") : paint(colour, Tone::Dim, "○");
  out += " " + paint(colour, Tone::Strong, e.name);
  if (e.agents) out += paint(colour, Tone::Good, "  agents use this");
  out += "\n  " + paint(colour, Tone::Dim, e.path) + "\n  ";
  const CortexSummary& s = e.summary;
  // The first test that matches decides the state line, so a recorded problem is shown even when
  // the folder is gone too. Counts appear only for an indexed cortex. Note problems and sessions
  // follow in every state.
  if (e.problem) {
    out += paint(colour, Tone::Bad, *e.problem);
  } else if (!e.exists) {
    out += paint(colour, Tone::Bad, "missing: the folder doesn't exist any more");
  } else if (!s.indexed) {
    out += paint(colour, Tone::Dim, "not opened in Quillvane yet");
  } else {
    std::vector<std::string> parts = note_counts(s);
    // Extends the last part in place, which relies on note_counts putting the facts last: 3 facts
    // with 1 due read "3 facts, 1 due".
    if (s.facts_due > 0) parts.back() += paint(colour, Tone::Warn, fmt::format(", {} due", s.facts_due));
    parts.push_back(counted(s.notes, "note", "notes"));
    if (s.updated) {
      if (auto age = lib::time_ago(*s.updated, now)) parts.push_back(paint(colour, Tone::Dim, "updated " + *age));
    }
    out += join(parts, paint(colour, Tone::Dim, " · "));
  }
  out += "\n";
  out += problem_lines(e.note_problems, colour);
  for (const auto& session : e.sessions) out += session_line(session, colour, now);
  return out;
}

std::vector<std::string> cortex_blocks(const std::vector<CortexEntry>& entries, bool colour) {
  std::vector<std::string> out;
  // One clock reading serves the whole list, so the ages on all cards are measured from the same
  // moment.
  const core::TimePoint now = core::now();
  for (const auto& e : entries) out.push_back(cortex_block(e, colour, now));
  return out;
}

std::string cortex_hint(const CortexEntry& e, bool colour) {
  // An entry with both a problem and no folder reads "missing" here, while its card shows the
  // problem's text.
  if (e.problem || !e.exists) return paint(colour, Tone::Bad, e.exists ? "unreadable" : "missing");
  if (!e.summary.indexed) return paint(colour, Tone::Dim, "not opened yet");
  std::string hint = join(note_counts(e.summary), " · ");
  if (e.summary.facts_due > 0) hint += paint(colour, Tone::Warn, fmt::format(" ({} due)", e.summary.facts_due));
  return hint;
}

std::expected<std::optional<PickedCortex>, Failure> pick_cortex(const std::vector<CortexEntry>& entries, bool colour) {
  std::size_t width = 0;
  for (const auto& e : entries) width = std::max(width, unicode::char_count(e.name));
  std::vector<clack::Choice> choices;
  for (auto& row : term::cortex_picker_rows(entries, width, colour)) choices.push_back({std::move(row), std::nullopt});
  // Must come after the entries: their rows keep the entries' own indexes, and this one gets
  // entries.size(), the value tested below.
  choices.push_back({paint(colour, Tone::Accent, "New cortex…"), std::nullopt});
  // Row 0 is the start when no entry is the agents' cortex; with no entries at all, that is the
  // new cortex row.
  std::size_t initial = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].agents) {
      initial = i;
      break;
    }
  }
  auto chosen = clack::select("Cortex for agents (↑↓ move, Enter chooses, Esc cancels)", choices, initial);
  if (!chosen) return std::unexpected(chosen.error());
  // The outer level holds a failure, the inner one is empty on Escape, so both are checked before
  // the index is read.
  if (!*chosen) return std::nullopt;
  if (**chosen == entries.size()) return PickedCortex(NewCortex{});
  return PickedCortex(entries[**chosen].path);
}

std::expected<std::optional<std::string>, Failure> ask_cortex_folder(const std::string& suggested) {
  return clack::text("Folder for the cortex", suggested);
}

}  // namespace qv::cli

namespace qv::term {

std::vector<std::string> cortex_picker_rows(const std::vector<CortexEntry>& entries, std::size_t width, bool colour) {
  using cli::Tone;
  using usage::paint;
  std::vector<std::string> rows;
  for (const auto& e : entries) {
    std::string sessions;
    if (e.sessions.size() == 1) sessions = " · 1 session";
    if (e.sessions.size() > 1) sessions = fmt::format(" · {} sessions", e.sessions.size());
    std::string name = e.name;
    // Pads by characters rather than bytes, and before painting, so that colour codes don't count
    // towards the width. A 5-character name at width 8 gets 3 spaces; a name longer than the width
    // is kept whole.
    for (std::size_t n = unicode::char_count(name); n < width; ++n) name += ' ';
    rows.push_back(paint(colour, Tone::Strong, name) + "  " + cli::cortex_hint(e, colour) +
                   paint(colour, Tone::Good, sessions) +
                   (e.agents ? paint(colour, Tone::Good, "  ← agents use this") : std::string()));
  }
  return rows;
}

}  // namespace qv::term
