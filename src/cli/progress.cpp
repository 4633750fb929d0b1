#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

namespace qv::cli {
namespace {

constexpr int kBarCells = 30;
constexpr int kSmallestBar = 8;
// The rate is measured over this much of the recent past, so it follows the transfer without
// jumping with every poll.
constexpr auto kRateWindow = std::chrono::seconds(5);
constexpr auto kShortestRateSpan = std::chrono::milliseconds(400);

// Columns a text takes: one per character (the texts here hold no wide characters).
int width_of(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string megabytes_of(std::uint64_t done, std::uint64_t total) {
  return fmt::format("{} of {} MB", whole_megabytes(done), whole_megabytes(total));
}

}  // namespace

int percent_of(std::uint64_t done, std::uint64_t total) {
  if (total == 0 || done >= total) return 100;
  return static_cast<int>(done * 100 / total);
}

std::string rate_text(double bytes_per_second) {
  if (bytes_per_second >= 1e6) return fmt::format("{:.1f} MB/s", bytes_per_second / 1e6);
  return fmt::format("{} kB/s", static_cast<std::uint64_t>(bytes_per_second / 1e3));
}

std::string progress_step_line(std::string_view label, std::uint64_t done, std::uint64_t total) {
  return fmt::format("{}: {} ({}%)", label, megabytes_of(done, total), percent_of(done, total));
}

std::string progress_bar_line(std::string_view label, std::uint64_t done, std::uint64_t total,
                              std::optional<double> rate, std::optional<int> columns) {
  std::string tail = "  " + megabytes_of(done, total) + fmt::format("  {}%", percent_of(done, total));
  if (rate) tail += "  " + rate_text(*rate);
  int cells = kBarCells;
  // The line must stay within the terminal: a wrapped line could not be redrawn in place.
  if (columns) cells = std::min(cells, *columns - 1 - width_of(label) - width_of(tail) - 2);
  if (cells < kSmallestBar) return std::string(label) + tail;
  const int filled = total == 0 ? cells : static_cast<int>(std::min(done, total) * static_cast<std::uint64_t>(cells) / total);
  std::string bar;
  for (int i = 0; i < cells; ++i) bar += i < filled ? "█" : "░";
  return std::string(label) + "  " + bar + tail;
}

ByteProgress::ByteProgress(std::string label, Style style, Sink sink)
    : label_(std::move(label)), style_(style), sink_(std::move(sink)) {}

ByteProgress ByteProgress::on_stderr(std::string label) {
  Style style;
  style.in_place = ::isatty(STDERR_FILENO) == 1;
  if (winsize size{}; style.in_place && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    style.columns = size.ws_col;
  }
  return ByteProgress(std::move(label), style, [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  });
}

void ByteProgress::update(std::uint64_t done, std::uint64_t total, Clock::time_point now) {
  if (!samples_.empty() && done < samples_.back().second) samples_.clear();  // started afresh
  samples_.emplace_back(now, done);
  while (samples_.size() > 2 && now - samples_.front().first > kRateWindow) samples_.pop_front();

  if (!style_.in_place) {
    const int tenths = percent_of(done, total) / 10;
    if (tenths > tenths_) {
      tenths_ = tenths;
      sink_(progress_step_line(label_, done, total) + "\n");
    }
    return;
  }
  std::optional<double> rate;
  const auto span = samples_.back().first - samples_.front().first;
  if (span >= kShortestRateSpan) {
    rate = static_cast<double>(samples_.back().second - samples_.front().second) /
           std::chrono::duration<double>(span).count();
  }
  // Back to the first column, the new line over the old one, the rest of the old one erased.
  sink_("\r" + progress_bar_line(label_, done, total, rate, style_.columns) + "\x1b[K");
  open_ = true;
}

void ByteProgress::finish() {
  if (open_) sink_("\n");
  open_ = false;
}

}  // namespace qv::cli
