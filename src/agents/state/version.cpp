#include "agents/state/version.h"

#include <charconv>
#include <chrono>

#include "base/unicode.h"
#include "platform/process.h"

namespace qv::lib {

namespace {

// A hung copy must not hold its caller (the doctor asks every registered executable).
constexpr std::chrono::seconds kProbeLimit{10};

// Invalid UTF-8 becomes U+FFFD, as the output is read as lossy text.
std::string lossy(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    auto d = unicode::decode_at(bytes, i);
    unicode::append_utf8(out, d.ch);
    i += d.len;
  }
  return out;
}

}  // namespace

std::vector<std::uint64_t> parse_version(std::string_view v) {
  v = v.substr(0, v.find_first_of("-+"));
  std::vector<std::uint64_t> out;
  for (;;) {
    auto dot = v.find('.');
    std::string_view piece = v.substr(0, dot);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    if (ec != std::errc() || end != piece.data() + piece.size()) n = 0;
    out.push_back(n);
    if (dot == std::string_view::npos) return out;
    v.remove_prefix(dot + 1);
  }
}

bool version_less(std::string_view a, std::string_view b) { return parse_version(a) < parse_version(b); }

std::optional<std::string> exe_version(const std::filesystem::path& exe) {
  std::string program = exe.string();
  if (program.find('/') == std::string::npos) program = "./" + program;  // a path, never a PATH search
  auto run = platform::run_child(program, {"--version"}, kProbeLimit);
  if (!run || run->timed_out || run->exit_code != 0) return std::nullopt;
  std::string text(unicode::trim(lossy(run->out)));
  for (std::string_view prefix : {std::string_view("quillvane "), std::string_view("quillvane-mcp ")}) {
    if (text.starts_with(prefix)) return text.substr(prefix.size());
  }
  return std::nullopt;
}

}  // namespace qv::lib
