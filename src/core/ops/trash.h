// The trash: deleted notes and folders lie under `.trash` at the root of the cortex, at the place
// they had, with the deletion time as their files' modified time. This module lists, restores,
// deletes for good and empties it; only the person may. The operations are Cortex members
// (declared in cortex.h); the record and the walk's item live here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qv {

class Cortex;

struct TrashItem {
  std::string path;      // ".trash/..." cortex-relative, "/" separators
  std::string original;  // where a restore puts it back: `path` without ".trash/"
  std::int64_t deleted = 0;  // seconds since 1970: the file's modified time; 0 when unreadable

  bool operator==(const TrashItem&) const = default;
};

// {"path", "original", "deleted"} in this order.
void to_json(nlohmann::ordered_json& j, const TrashItem& item);

namespace ops {

// The item of one file found in the trash (absolute path), or none when it is not below the root.
std::optional<TrashItem> trash_item(const Cortex& cortex, const std::filesystem::path& file);

}  // namespace ops
}  // namespace qv
