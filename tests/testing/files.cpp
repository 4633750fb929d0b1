/*
 * Reads a file's bytes unchanged through its stream buffer; a failed open yields an empty string.
 */
#include "testing/files.h"

#include <fstream>
#include <sstream>

namespace qv::testing {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace qv::testing
