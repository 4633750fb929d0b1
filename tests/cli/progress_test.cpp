#include "cli/progress.h"

#include <gtest/gtest.h>

namespace qv::cli {
namespace {

using namespace std::chrono_literals;
constexpr std::uint64_t MB = 1'000'000;

TEST(ProgressTest, BarLine) {
  struct Case {
    std::uint64_t done, total;
    std::optional<double> rate;
    std::optional<int> columns;
    std::string line;
  };
  const Case cases[] = {
      // Half of the bar's thirty cells, the megabytes rounded down, the rate.
      {50 * MB + 999'999, 100 * MB, 2.54e6, std::nullopt,
       "Get  ███████████████░░░░░░░░░░░░░░░  50 of 100 MB  50%  2.5 MB/s"},
      // Below a megabyte a second the rate is in kilobytes; no rate yet, none shown.
      {0, 218'727'651, 512e3, std::nullopt, "Get  ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░  0 of 218 MB  0%  512 kB/s"},
      {1, 3, std::nullopt, std::nullopt, "Get  ██████████░░░░░░░░░░░░░░░░░░░░  0 of 0 MB  33%"},
      // A count past its total shows a full bar and 100%.
      {300, 200, std::nullopt, std::nullopt, "Get  ██████████████████████████████  0 of 0 MB  100%"},
      // A narrow terminal: the bar shrinks so the line fits in 39 of the 40 columns...
      {50 * MB, 100 * MB, std::nullopt, 40, "Get  ███████░░░░░░░░  50 of 100 MB  50%"},
      // ...and goes when fewer than eight cells would remain.
      {50 * MB, 100 * MB, std::nullopt, 30, "Get  50 of 100 MB  50%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(progress_bar_line("Get", c.done, c.total, c.rate, c.columns), c.line);
  }
}

TEST(ProgressTest, PipedOutputGetsOneLinePerTenth) {
  std::string out;
  ByteProgress progress("Downloading", {}, [&](std::string_view text) { out += text; });
  for (std::uint64_t done : {0, 5, 12, 15, 19, 35, 99, 100}) progress.update(done * MB, 100 * MB);
  progress.finish();
  EXPECT_EQ(out,
            "Downloading: 0 of 100 MB (0%)\n"
            "Downloading: 12 of 100 MB (12%)\n"
            "Downloading: 35 of 100 MB (35%)\n"
            "Downloading: 99 of 100 MB (99%)\n"
            "Downloading: 100 of 100 MB (100%)\n");
}

TEST(ProgressTest, OnATerminalTheLineIsRedrawnInPlaceWithTheRate) {
  std::vector<std::string> writes;
  ByteProgress progress("Get", {.in_place = true, .columns = 24}, [&](std::string_view text) { writes.emplace_back(text); });
  const auto start = ByteProgress::Clock::time_point{} + 1h;
  progress.update(0, 100 * MB, start);
  progress.update(10 * MB, 100 * MB, start + 200ms);  // too short a span for a rate
  progress.update(20 * MB, 100 * MB, start + 2s);
  progress.update(30 * MB, 100 * MB, start + 7s);  // the first sample has left the window
  progress.finish();
  progress.finish();  // a second end writes nothing
  EXPECT_EQ(writes, (std::vector<std::string>{"\rGet  0 of 100 MB  0%\x1b[K", "\rGet  10 of 100 MB  10%\x1b[K",
                                              "\rGet  20 of 100 MB  20%  10.0 MB/s\x1b[K",
                                              "\rGet  30 of 100 MB  30%  2.0 MB/s\x1b[K", "\n"}));
}

}  // namespace
}  // namespace qv::cli
