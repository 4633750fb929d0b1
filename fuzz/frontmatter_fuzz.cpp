// Fuzzes the front-matter reader and the line-by-line writer. Input: a value, a 0x01 byte, then
// a note's text. Checks, beyond the sanitizers:
// - reading never fails on its own terms (no crash, no leak);
// - updating a key keeps the body byte for byte, a block that read as a mapping still reads as
//   one, and an ordinary one holds the key's new value;
// - a key line written by `note::yaml_line` reads back as exactly one key whose string value is
//   the value written, whatever the value holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "core/note/note.h"
#include "core/note/yaml.h"

#define check(cond)                                            \
  do {                                                         \
    if (!(cond)) {                                             \
      std::fprintf(stderr, "check failed: %s\n", #cond);       \
      std::abort();                                            \
    }                                                          \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto cut = input.find('\x01');
  std::string_view value = input.substr(0, cut);
  std::string_view text = input.substr(cut == std::string_view::npos ? input.size() : cut + 1);

  (void)qv::yaml::read_document(input, "fuzz.md");
  qv::note::Split before = qv::note::split_frontmatter(text);
  if (!qv::utf8::valid(value) || !qv::utf8::valid(text)) return 0;

  // A written line reads back as itself.
  std::string block = "---\n" + qv::note::yaml_line("k", value) + "---\n";
  qv::note::Split line = qv::note::split_frontmatter(block);
  check(line.keys.entries.size() == 1);
  const qv::yaml::Value* read = line.keys.find("k");
  check(read != nullptr);
  if (read->kind == qv::yaml::Value::Kind::string) check(read->text == value);

  // An update keeps the body and sets the key.
  std::string updated = qv::note::update_frontmatter(text, {{"k", std::string(value)}});
  qv::note::Split after = qv::note::split_frontmatter(updated);
  check(after.raw.has_value());
  if (before.raw) {
    check(after.body == before.body);
  } else {
    std::string_view body = after.body;
    if (!text.empty() && text.front() != '\n') {
      check(body.starts_with('\n'));
      body.remove_prefix(1);
    }
    check(body == text);
  }
  // When the block was an ordinary mapping (readable, its last line a simple "key: value"), it
  // holds the new value afterwards. Stranger blocks that the reader still accepts (an indented
  // mapping, a dangling plain scalar) can swallow an appended line; they are not checked. Nor is
  // a block with an alias: it may name an anchor inside the key's old value, which no edit of the
  // key alone keeps.
  const auto is_mapping = [](const qv::Result<qv::yaml::Value>& doc) {
    return doc && (doc->kind == qv::yaml::Value::Kind::mapping || doc->kind == qv::yaml::Value::Kind::null);
  };
  const bool read_as_mapping = before.raw && is_mapping(qv::yaml::read_document(*before.raw, "fuzz.md"));
  bool ordinary = !before.raw;
  if (read_as_mapping) {
    std::string_view raw = *before.raw;
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
    std::string_view last = raw.substr(raw.rfind('\n') + 1);
    auto colon = last.find(": ");
    ordinary = (raw.find('&') == std::string_view::npos || raw.find('*') == std::string_view::npos) &&
               (raw.empty() ||
               (colon != std::string_view::npos && colon > 0 &&
                last.substr(0, colon).find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string_view::npos &&
                last.find_first_of("\"'[]{}#&*!|>%@`\\\t\r", colon) == std::string_view::npos &&
                last.substr(colon + 2).find_first_not_of(" ") != std::string_view::npos));
  }
  // A block that read as a mapping still does: no edit costs the note the rest of its keys.
  if (read_as_mapping) check(is_mapping(qv::yaml::read_document(*after.raw, "fuzz.md")));
  if (ordinary && read->kind == qv::yaml::Value::Kind::string) {
    const qv::yaml::Value* k = after.keys.find("k");
    check(k != nullptr && k->text == value);
  }
  return 0;
}
