/*
 * Orders versions by turning each text into a list of numbers that std::vector compares.
 */
#include "agents/host/version.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace qv::lib {
namespace {

std::vector<std::uint64_t> pieces(std::string_view v) {
  v = v.substr(0, v.find_first_of("-+"));
  std::vector<std::uint64_t> out;
  for (;;) {
    auto dot = v.find('.');
    std::string_view piece = v.substr(0, dot);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    // A partly read piece counts as 0 too: "1.2rc.3" gives 1, 0, 3.
    if (ec != std::errc() || end != piece.data() + piece.size()) n = 0;
    out.push_back(n);
    // The last piece has no dot after it; "1." still yields 1, 0.
    if (dot == std::string_view::npos) return out;
    v.remove_prefix(dot + 1);
  }
}

}  // namespace

bool version_less(std::string_view a, std::string_view b) { return pieces(a) < pieces(b); }

}  // namespace qv::lib
