/*
 * Joins prefix, text and line feed in memory so one fwrite call takes them.
 */
#include "base/notice.h"

#include <cstdio>
#include <string>

namespace qv {

void notice(std::string_view line) {
  std::string text = "quillvane: ";
  text += line;
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace qv
