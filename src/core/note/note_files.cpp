#include "core/note/note_files.h"

#include <array>
#include <mutex>

#include <fmt/format.h>

#include "base/unicode.h"
#include "core/cortex.h"
#include "core/index/lookups.h"
#include "core/note/names.h"

namespace qv::ops {
namespace {

// Creation gives up after this many names taken by other writers between check and create,
// and a rewrite after this many changes under its feet: either means something else is busy
// with these files and an error is better than spinning.
constexpr int kAttempts = 100;

// Serialises read-modify-write cycles of one path within the process. Striped: two paths may
// share a stripe, which only costs a little waiting.
std::mutex& path_lock(std::string_view rel) {
  static std::array<std::mutex, 64> stripes;
  return stripes[std::hash<std::string_view>{}(rel) % stripes.size()];
}

// Creates the note at the path `choose` gives, asking again whenever another writer took it.
Result<std::string> create_loop(const Cortex& cortex, const std::function<Result<std::string>()>& choose,
                                const TextFor& text_for) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string rel = QV_TRY(choose());
    std::string_view name = std::string_view(rel).substr(rel.rfind('/') + 1);
    std::string_view heading = name.substr(0, name.size() - 3);  // without ".md"
    auto written = cortex.create_file(rel, text_for(heading));
    if (written) return rel;
    if (written.error().io_kind() != IoKind::already_exists) return fail(written.error());
  }
  return fail(CoreError::io(IoKind::other, "no free note name: other writers kept taking them"));
}

}  // namespace

bool name_taken(const Cortex& cortex, std::string_view rel, std::string_view self) {
  auto counts = [&](std::string_view path) { return self.empty() || !cortex.same_file(path, self); };
  if (cortex.taken(rel)) return counts(rel);
  const auto slash = rel.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
  const std::string wanted = unicode::lower(rel.substr(slash + 1));
  for (const std::string& name : cortex.list_names(folder)) {
    if (unicode::lower(name) != wanted) continue;
    if (counts(folder.empty() ? name : std::string(folder) + "/" + name)) return true;
  }
  return false;
}

Result<std::string> create_free_note(const Cortex& cortex, std::string_view folder, std::string_view stem,
                                     const TextFor& text_for) {
  auto choose = [&]() -> Result<std::string> {
    std::string prefix = folder.empty() ? std::string() : std::string(folder) + "/";
    std::string candidate = prefix + std::string(stem) + ".md";
    for (std::uint64_t n = 1; name_taken(cortex, candidate); ++n) {
      candidate = fmt::format("{}{} ({}).md", prefix, stem, n);
    }
    QV_TRY(cortex.resolve(candidate));
    return candidate;
  };
  return create_loop(cortex, choose, text_for);
}

Result<std::string> create_numbered_note(Cortex& cortex, Folder kind, std::string_view folder,
                                         std::string_view title, const TextFor& text_for) {
  std::string stem = file_stem_for_title(title);
  auto choose = [&]() -> Result<std::string> {
    std::uint64_t n = 1;
    {
      auto index = cortex.lock_index();
      n += QV_TRY(index::paths_in_folder(*index, kind));
    }
    auto path_for = [&](std::uint64_t k) { return fmt::format("{}/{:04} {}.md", folder, k, stem); };
    while (name_taken(cortex, path_for(n))) ++n;
    std::string candidate = path_for(n);
    QV_TRY(cortex.resolve(candidate));
    return candidate;
  };
  return create_loop(cortex, choose, text_for);
}

Status rewrite_note(const Cortex& cortex, std::string_view rel,
                    const std::function<Result<std::string>(std::string_view text)>& change) {
  std::lock_guard lock(path_lock(rel));
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string text = QV_TRY(cortex.read_text(rel));
    std::string updated = QV_TRY(change(text));
    if (updated == text) return {};
    // Another writer (an editor, another process) may have saved since the read; its text must
    // not be overwritten by a change made to the old one.
    std::string now = QV_TRY(cortex.read_text(rel));
    if (now != text) continue;
    return cortex.write_file(rel, updated);
  }
  return fail(CoreError::io(IoKind::other, fmt::format("{} kept changing while it was being updated", rel)));
}

}  // namespace qv::ops
