// The prompt kit: one look for the person-facing dialogues on the terminal. A dim bar down the
// left edge joins the steps, each step opens with a diamond and a bold title, and questions are
// frames redrawn in place while keys are pressed. Line printers ignore write errors; the
// widgets return their answer, nothing when the person presses Escape, or the terminal error
// that stopped them. Everything is drawn on the given terminal (the process's standard error by
// default); the block-letter banner lives in banner.h.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "cli/term.h"

namespace qv::clack {

struct Choice {
  std::string label;
  std::optional<std::string> hint;
};

// Entries shown above the choices of a multiple-choice list that are always part of the answer.
struct AlwaysIncluded {
  std::string name;
  std::vector<std::string> items;
  std::size_t more = 0;  // further entries, not listed
};

template <typename T>
using Answer = std::expected<std::optional<T>, Failure>;

// The done diamond, two spaces and the message; then, when the detail is not empty, two spaces
// and the detail (dim).
std::string note_line_text(std::string_view message, std::string_view detail, bool colour);
// The bar alone; the open diamond, two spaces and the title (bold, colour 191); the bar, two
// spaces and the body (dim); the corner alone; an empty line.
std::string step_text(std::string_view title, std::string_view body, bool colour);

// Line printers.
void intro(std::string_view title, term::Terminal& t = term::Terminal::standard());
void step(std::string_view title, std::string_view body, term::Terminal& t = term::Terminal::standard());
void note_line(std::string_view message, std::string_view detail, term::Terminal& t = term::Terminal::standard());
void bar_text(std::string_view text, term::Terminal& t = term::Terminal::standard());
void warn(std::string_view message, term::Terminal& t = term::Terminal::standard());
// "◒  <message> <D> of <T> MB" in place of the current line, left open for the next progress.
void progress(std::string_view message, std::uint64_t done, std::uint64_t total,
              term::Terminal& t = term::Terminal::standard());
void clear_line(term::Terminal& t = term::Terminal::standard());

// A single choice; `initial` is where the cursor starts (at most the last choice). The answer is
// the chosen position. `choices` must not be empty.
Answer<std::size_t> select(std::string_view title, const std::vector<Choice>& choices, std::size_t initial,
                           term::Terminal& t = term::Terminal::standard());
// Several choices with a search field; `selected` holds one starting flag per choice. The answer
// is every selected position, ascending, whether it matches the search or not (may be empty).
Answer<std::vector<std::size_t>> multiselect(std::string_view title, const std::optional<AlwaysIncluded>& group,
                                             const std::vector<Choice>& choices, std::vector<bool> selected,
                                             term::Terminal& t = term::Terminal::standard());
// One line of text; the answer is the input without white space at either end, or the
// placeholder when that leaves nothing.
Answer<std::string> text(std::string_view title, std::string_view placeholder,
                         term::Terminal& t = term::Terminal::standard());

// The drawing state of one widget call: the frame is redrawn whole over the lines drawn last.
class Frame {
 public:
  explicit Frame(term::Terminal& t) : t_(t) {}
  std::expected<void, Failure> redraw(const std::vector<std::string>& lines);
  // The final frames: the answer under the title, or the question marked cancelled.
  std::expected<void, Failure> submit(std::string_view title, std::string_view value);
  std::expected<void, Failure> cancel(std::string_view title);

 private:
  term::Terminal& t_;
  std::size_t drawn_ = 0;
};

// One choice line: bar, pointer on the active line, box, label (underlined when active), hint.
std::string option_row(const term::Terminal& t, const Choice& choice, bool selected, bool active);
// A dim run of `n` rule glyphs.
std::string rule(const term::Terminal& t, std::size_t n);
// The positions of the choices whose label holds `query`, both lower-cased; all for "".
std::vector<std::size_t> matches(const std::vector<Choice>& choices, std::string_view query);
// The positions in [from, to) whose flag is set, ascending.
std::vector<std::size_t> selected_positions(const std::vector<bool>& flags, std::size_t from, std::size_t to);

}  // namespace qv::clack
