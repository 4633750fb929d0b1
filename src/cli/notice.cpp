/*
 * Builds the prefixed line whole, then writes it to standard error and flushes.
 */
#include "cli/notice.h"

#include <cstdio>
#include <string>

namespace qv::cli {

void notice(std::string_view line) {
  std::string text = "quillvane: ";
  text += line;
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace qv::cli
