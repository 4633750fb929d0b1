/*
 * Replays output on a growing list of rows with a cursor at row and col, and returns the rows left
 * at the end. Cursor up and line erase act; other escape sequences are skipped whole.
 */
#include "testing/screen.h"

namespace qv::testing {

std::vector<std::string> screen_lines(std::string_view output) {
  std::vector<std::string> lines{""};
  std::size_t row = 0;
  std::size_t col = 0;
  for (std::size_t i = 0; i < output.size();) {
    const char c = output[i];
    if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < output.size() && !(output[end] >= 0x40 && output[end] <= 0x7e)) ++end;
      std::string_view seq = output.substr(i, end + 1 - i);
      if (seq == "\x1b[1A" && row > 0) --row;
      if (seq == "\x1b[2K") lines[row].clear(), col = 0;
      i = end + 1;
      continue;
    }
    if (c == '\r') {
      col = 0;
      ++i;
      continue;
    }
    if (c == '\n') {
      ++row;
      col = 0;
      if (row == lines.size()) lines.emplace_back();
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < output.size() && output[end] != '\x1b' && output[end] != '\r' && output[end] != '\n') ++end;
    // Writing cuts the row at the cursor, so "abc", a carriage return and "X" leave "X". A column
    // past the row's end adds no padding.
    lines[row].resize(std::min(col, lines[row].size()));
    lines[row] += output.substr(i, end - i);
    col = lines[row].size();
    i = end;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace qv::testing
