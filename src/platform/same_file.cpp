#include "platform/same_file.h"

namespace qv::lib {

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  // One file under two names (a hard link, such as qil beside quillvane) is the same file.
  if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
  auto size_a = std::filesystem::file_size(a, ec);
  if (ec) return false;
  auto size_b = std::filesystem::file_size(b, ec);
  if (ec || size_a != size_b) return false;
  auto canon_a = std::filesystem::canonical(a, ec);
  if (ec) return false;
  auto canon_b = std::filesystem::canonical(b, ec);
  return !ec && canon_a.native() == canon_b.native();
}

}  // namespace qv::lib
