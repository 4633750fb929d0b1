// The progress of a byte count (a download) on standard error, the way people expect it from a
// terminal: there, one line redrawn in place with the label, a bar, the megabytes done and in
// total, the percentage and the rate; anywhere else (a pipe, a log file) one plain line each
// time another tenth of the total is reached, so that a log holds a few readable lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qv::cli {

// Megabytes as people are shown them: bytes divided by 1,000,000, rounded down.
inline std::uint64_t whole_megabytes(std::uint64_t bytes) { return bytes / 1'000'000; }

class ByteProgress {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(std::string_view)>;

  struct Style {
    bool in_place = false;       // a terminal: one line, redrawn
    std::optional<int> columns;  // its width, when known; the bar shrinks to fit
  };

  ByteProgress(std::string label, Style style, Sink sink);
  // Draws on standard error: in place when that is a terminal, with its width.
  static ByteProgress on_stderr(std::string label);

  // The bytes done of `total` at `now`. The rate is taken over the last few seconds of updates.
  void update(std::uint64_t done, std::uint64_t total, Clock::time_point now = Clock::now());
  // Ends the drawing: an in-place line gets its line end, so the next line starts below it.
  void finish();

 private:
  std::string label_;
  Style style_;
  Sink sink_;
  bool open_ = false;  // an in-place line is on the screen without its line end
  int tenths_ = -1;    // the last tenth written as a plain line
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
};

// The pieces of the two forms, also for other drawers of the same look. A percentage is whole
// and at most 100 (a count may pass its total). The rate is bytes per second.
int percent_of(std::uint64_t done, std::uint64_t total);
// "Downloading: 21 of 218 MB (10%)"
std::string progress_step_line(std::string_view label, std::uint64_t done, std::uint64_t total);
// "Downloading  ███░░░  21 of 218 MB  10%  4.2 MB/s", without the rate when it is unknown and
// without the bar when `columns` leaves it too little room.
std::string progress_bar_line(std::string_view label, std::uint64_t done, std::uint64_t total,
                              std::optional<double> rate, std::optional<int> columns);
// "4.2 MB/s", "512 kB/s"
std::string rate_text(double bytes_per_second);

}  // namespace qv::cli
