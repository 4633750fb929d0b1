#include "core/ops/assets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>

#include <fmt/format.h>

#include "base/atomic_write.h"
#include "base/read_file.h"
#include "core/access.h"
#include "core/cortex.h"
#include "core/note/names.h"
#include "platform/unique_fd.h"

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

// Where an open descriptor really lives, every link resolved.
std::optional<fs::path> real_path_of(int fd) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink(fmt::format("/proc/self/fd/{}", fd).c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
  return fs::path(std::string(buf, static_cast<std::size_t>(n)));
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
    const fs::path path = QV_TRY(resolve(candidate));
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
      // Taken. The same bytes in a plain file are this import already done; a link or folder
      // is never read or written through.
      if (S_ISREG(st.st_mode) && QV_TRY(read_bytes(candidate)) == bytes) return candidate;
      ++n;
      continue;
    }
    auto written = lib::write_new(path, bytes);
    if (written) return candidate;
    // Another import took the name a moment ago: look at it again (it may hold these bytes).
    if (written.error().kind != IoKind::already_exists) return fail(CoreError::io(written.error()));
  }
}

Result<std::string> Cortex::read_asset(std::string_view rel) const {
  auto is_note = [&] { return fail(CoreError::invalid_path(std::string(rel) + " is a note")); };
  if (is_md_extension(extension_of(last_part(rel)))) return is_note();
  const fs::path path = QV_TRY(resolve(rel));
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    IoError e = IoError::last();
    if (e.kind == IoKind::not_found) return fail(CoreError::not_found(std::string(rel)));
    return fail(CoreError::io(std::move(e)));
  }
  // Judge the file that was opened, not the name: a link must not lead out of the cortex, into
  // its private folder, or to a note.
  auto real = real_path_of(fd.get());
  auto inside = real ? core::relative_path(*this, *real) : std::nullopt;
  if (!inside || inside->empty() || *inside == ".quillvane" || inside->starts_with(".quillvane/")) {
    return fail(CoreError::invalid_path(std::string(rel)));
  }
  if (is_md_extension(extension_of(last_part(*inside)))) return is_note();
  auto bytes = lib::read_all(fd.get());
  if (!bytes) return fail(CoreError::io(bytes.error()));
  return std::move(*bytes);
}

}  // namespace qv
