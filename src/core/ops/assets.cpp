#include "core/ops/assets.h"

#include <cctype>

#include <fmt/format.h>

#include "core/access.h"
#include "core/cortex.h"
#include "core/note/names.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

bool is_md_extension(std::string_view ext) {
  return ext.size() == 2 && (ext[0] == 'm' || ext[0] == 'M') && (ext[1] == 'd' || ext[1] == 'D');
}

// The last component by "/" or "\".
std::string_view last_part(std::string_view path) {
  auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The text after the last "." of a file name; none when the only dot is the first character.
std::string_view extension_of(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

namespace ops {

Result<AssetName> asset_name(std::string_view supplied) {
  const std::string_view base = last_part(supplied);
  std::string_view stem = base, raw;
  auto dot = base.rfind('.');
  if (dot != std::string_view::npos && dot != 0 && dot + 1 != base.size()) {
    stem = base.substr(0, dot);
    raw = base.substr(dot + 1);
  }
  AssetName out;
  for (char c : raw) {
    if (std::isalnum(static_cast<unsigned char>(c))) out.extension.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  if (out.extension.empty() || out.extension == "md") {
    return fail(CoreError::invalid(std::string(base) + " needs a file extension other than .md"));
  }
  out.stem = slug(stem);
  if (out.stem.empty()) out.stem = "file";
  return out;
}

}  // namespace ops

Result<std::string> Cortex::import_asset(const Actor& actor, std::string_view name, std::string_view bytes) {
  if (!actor.is_human()) return fail(CoreError::access_denied("only the app adds files to assets/"));
  const auto asset = QV_TRY(ops::asset_name(name));
  for (unsigned n = 1;;) {
    const std::string candidate = n == 1 ? fmt::format("assets/{}.{}", asset.stem, asset.extension)
                                         : fmt::format("assets/{}-{}.{}", asset.stem, n, asset.extension);
    if (taken(candidate)) {
      // The same bytes in a plain file are this import already done; a link or folder is never
      // read or written through.
      const auto type = type_of(candidate);
      if (type && *type == fs::file_type::regular && QV_TRY(read_bytes(candidate)) == bytes) return candidate;
      ++n;
      continue;
    }
    auto written = create_file(candidate, bytes);
    if (written) return candidate;
    // Another import took the name a moment ago: look at it again (it may hold these bytes).
    if (written.error().io_kind() != IoKind::already_exists) return fail(written.error());
  }
}

Result<std::string> Cortex::read_asset(std::string_view rel) const {
  if (is_md_extension(extension_of(last_part(rel)))) {
    return fail(CoreError::invalid_path(std::string(rel) + " is a note"));
  }
  // The file read is the one at the path itself: no link is followed to a note, the private
  // folder or outside the cortex.
  return read_bytes(rel);
}

}  // namespace qv
