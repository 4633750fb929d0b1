// Fuzzes link rewriting and the note analysis it shares: the input is a note's text (its first
// line also names a moved file). Beyond the sanitizers: rewriting never changes text outside
// links, so a text without "[" comes back unchanged, and the analysis runs to the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "core/note/links.h"
#include "core/note/note_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!qv::utf8::valid(text)) return 0;
  std::string_view first = text.substr(0, text.find('\n'));

  qv::links::MoveMap map;
  map.paths["projects/Plan.md"] = "archive/Roadmap.md";
  map.paths["a/pic.png"] = "b/pic.png";
  if (!first.empty()) map.paths[std::string(first)] = "moved/" + std::string(first);
  map.keys["plan"] = "Roadmap";
  auto out = qv::links::resolve_links(text, "projects/Index.md", "archive/Index.md", map);
  if (out && text.find('[') == std::string_view::npos) std::abort();
  (void)qv::links::mention_pattern(map);

  (void)qv::note::read_frontmatter(text, "fallback");
  (void)qv::note::parse(text, "projects/Index.md");
  (void)qv::note::set_title(text, "Title");
  return 0;
}
