#include "agents/update/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>

#include "base/error.h"

namespace qv::update {
namespace {

namespace fs = std::filesystem;

using Reader = std::unique_ptr<struct archive, int (*)(struct archive*)>;

std::string in_quotes(std::string_view name) { return "\"" + std::string(name) + "\""; }

std::string text_of(struct archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "the archive is broken";
}

// A member name must stay below the folder: relative, without ".." parts.
std::optional<std::string> refuse_name(std::string_view name) {
  if (name.empty()) return "an archive member has no name";
  if (name.front() == '/') return in_quotes(name) + " is an absolute path";
  for (const auto& part : fs::path(name))
    if (part == "..") return in_quotes(name) + " climbs out of the folder";
  return std::nullopt;
}

// A symbolic link's target, read from the folder of the link, must not leave the unpacked
// folder at any point of the way.
bool link_stays_inside(std::string_view name, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  int depth = 0;
  for (const auto& part : fs::path(name).parent_path())
    if (part != "." && !part.empty()) ++depth;
  for (const auto& part : fs::path(target)) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return true;
}

std::optional<std::string> refuse(struct archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  const std::string name = raw ? raw : "";
  if (auto why = refuse_name(name)) return why;
  if (const char* hard = archive_entry_hardlink(entry)) {
    if (refuse_name(hard)) return in_quotes(name) + " links outside the folder";
    return std::nullopt;
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      return std::nullopt;
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(name, target)) return in_quotes(name) + " links outside the folder";
      return std::nullopt;
    }
    default:
      return in_quotes(name) + " is a device or another special file";
  }
}

}  // namespace

std::expected<void, std::string> unpack_tar_gz(const fs::path& archive, const fs::path& into) {
  // The writer refuses to write through any symbolic link on a member's full path, so the
  // folder is named by its canonical path (a home folder reached through a link is common).
  std::error_code ec;
  const fs::path folder = fs::canonical(into, ec);
  if (ec) return std::unexpected(IoError::from_errno(ec.value(), into.string()).message);
  Reader in(archive_read_new(), archive_read_free);
  Reader out(archive_write_disk_new(), archive_write_free);
  if (!in || !out) return std::unexpected("the unpacker didn't start");
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Our own checks refuse names and links that leave the folder; the writer's checks stay on as
  // well, and it never writes through a symbolic link that is already on disk.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_filename(in.get(), archive.c_str(), 64 * 1024) != ARCHIVE_OK) return std::unexpected(text_of(in.get()));

  for (;;) {
    struct archive_entry* entry = nullptr;
    const int next = archive_read_next_header(in.get(), &entry);
    if (next == ARCHIVE_EOF) return {};
    if (next < ARCHIVE_WARN) return std::unexpected(text_of(in.get()));
    if (auto why = refuse(entry)) return std::unexpected(*why);
    // Members land below the folder: the names were checked above, and the writer gets full
    // paths so that nothing depends on the process's current folder.
    archive_entry_set_pathname(entry, (folder / archive_entry_pathname(entry)).c_str());
    if (const char* hard = archive_entry_hardlink(entry)) archive_entry_set_hardlink(entry, (folder / hard).c_str());
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) return std::unexpected(text_of(out.get()));
    if (archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int r = archive_read_data_block(in.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return std::unexpected(text_of(in.get()));
        if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
          return std::unexpected(text_of(out.get()));
      }
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return std::unexpected(text_of(out.get()));
  }
}

}  // namespace qv::update
