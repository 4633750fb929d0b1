// The input of writing a memory, as agents and the host's `write_memory` operation give it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct NewMemory {
  std::string content;                  // the body; trimmed before use
  std::optional<std::string> title;     // missing or blank: taken from the content
  std::optional<std::string> kind;      // written as `kind` when present and not empty
  std::vector<std::string> tags;        // cleaned before writing
  std::vector<std::string> links;       // titles of related notes, written as wiki links
  std::optional<std::int64_t> importance;  // written clamped to 1..5
  std::optional<std::string> subfolder;    // "/"-separated folder below memory/
};

}  // namespace qv
