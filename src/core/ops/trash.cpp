/*
 * Lists, restores and finally removes what lies under `.trash`. The folder itself is the record: a
 * file's path there tells where it came from, and its modified time when it was deleted. Restoring
 * and deleting first pass check_trash_access, then act on the file, then call prune_trash_dirs on
 * the parent folders left behind. A restore syncs the index last, once the note is at its new
 * place.
 */
#include "core/ops/trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/access.h"
#include "core/cortex.h"
#include "core/index/sync.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTrash = ".trash";
constexpr std::string_view kTrashPrefix = ".trash/";

// Takes names such as "a.md" and "a.MD". Four characters are the least that leave something before
// the extension.
bool is_trashed_note(const fs::path& name) {
  const std::string& n = name.native();
  if (n.empty() || n.front() == '.' || n.size() < 4) return false;
  std::string_view ext = std::string_view(n).substr(n.size() - 3);
  return ext[0] == '.' && (ext[1] == 'm' || ext[1] == 'M') && (ext[2] == 'd' || ext[2] == 'D');
}

// The trash walk enters every folder, dot-names included, and follows no link.
void collect(const Cortex& cortex, const fs::path& folder, std::vector<TrashItem>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    std::error_code st_ec;
    // symlink_status looks at the entry itself, so a link is neither a directory nor a regular
    // file here, and the recursion cannot run in a loop.
    const auto type = it->symlink_status(st_ec).type();
    // An entry whose type cannot be read is skipped alone; an error in stepping to the next one
    // ends the folder.
    if (st_ec) continue;
    if (type == fs::file_type::directory) {
      collect(cortex, it->path(), out);
    } else if (type == fs::file_type::regular && is_trashed_note(it->path().filename())) {
      if (auto item = ops::trash_item(cortex, it->path())) out.push_back(std::move(*item));
    }
  }
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const TrashItem& item) {
  j = nlohmann::ordered_json{{"path", item.path}, {"original", item.original}, {"deleted", item.deleted}};
}

namespace ops {

std::optional<TrashItem> trash_item(const Cortex& cortex, const fs::path& file) {
  auto path = core::relative_path(cortex, file);
  if (!path || !path->starts_with(kTrashPrefix)) return std::nullopt;
  TrashItem item;
  // Must come before the next line, which moves `path` away.
  item.original = path->substr(kTrashPrefix.size());
  item.path = std::move(*path);
  struct stat st{};
  if (::lstat(file.c_str(), &st) == 0) item.deleted = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  return item;
}

}  // namespace ops

std::vector<TrashItem> Cortex::list_trash() const {
  std::vector<TrashItem> items;
  std::error_code ec;
  // A .trash that is a link leads out of the cortex: there is nothing of ours to list there.
  if (fs::symlink_status(root_ / kTrash, ec).type() == fs::file_type::directory) collect(*this, root_ / kTrash, items);
  // Latest deletion first. Equal times, likely when a whole folder was deleted at once, fall back
  // to the path, so the order does not depend on the walk.
  std::sort(items.begin(), items.end(), [](const TrashItem& a, const TrashItem& b) {
    return a.deleted != b.deleted ? a.deleted > b.deleted : a.path < b.path;
  });
  return items;
}

Result<std::string> Cortex::check_trash_access(const Actor& actor, std::string_view path) const {
  if (!actor.is_human()) return fail(CoreError::access_denied("only you can manage the trash"));
  if (!path.starts_with(kTrashPrefix) || path.size() == kTrashPrefix.size()) {
    return fail(CoreError::invalid_path(std::string(path) + " is not in the trash"));
  }
  // A folder in the trash is reported as not found: single files are handled here, not folders.
  if (QV_TRY(type_of(path)) != fs::file_type::regular) return fail(CoreError::not_found(std::string(path)));
  return std::string(path.substr(kTrashPrefix.size()));
}

Result<std::string> Cortex::restore_from_trash(const Actor& actor, std::string_view path) {
  const std::string original = QV_TRY(check_trash_access(actor, path));
  // Managing the trash is not enough: the actor must also be allowed to write where the note would
  // return to.
  QV_TRY_VOID(ops::check_write(actor, index::folder_kind(original)));
  const auto cut = original.rfind('/');
  const std::string folder = cut == std::string::npos ? "" : original.substr(0, cut + 1);  // with its "/"
  std::string stem = cut == std::string::npos ? original : original.substr(cut + 1);
  if (stem.ends_with(".md")) stem.resize(stem.size() - 3);
  if (stem.empty()) stem = "untitled";
  // For "work/plan.md" the folder is "work/" and the stem "plan"; if that name is taken,
  // "work/plan (1).md" is tried, then "work/plan (2).md".
  std::string candidate = folder + stem + ".md";
  for (unsigned n = 1; taken(candidate); ++n) candidate = fmt::format("{}{} ({}).md", folder, stem, n);
  QV_TRY_VOID(resolve(candidate));
  QV_TRY_VOID(move_file(path, candidate));
  prune_trash_dirs(path);
  QV_TRY_VOID(sync_path(*this, candidate));
  return candidate;
}

Status Cortex::delete_from_trash(const Actor& actor, std::string_view path) {
  QV_TRY_VOID(check_trash_access(actor, path));
  QV_TRY_VOID(remove_file(path));
  prune_trash_dirs(path);
  return {};
}

Result<std::uint64_t> Cortex::empty_trash(const Actor& actor) {
  if (!actor.is_human()) return fail(CoreError::access_denied("only you can empty the trash"));
  // Counted before the removal and by the rules of the listing: two notes and an image give 2,
  // though the image goes as well.
  const std::uint64_t count = list_trash().size();
  const fs::path trash = root_ / kTrash;
  std::error_code ec;
  (void)fs::symlink_status(trash, ec);
  if (ec) return count;  // no trash folder: nothing to empty
  // remove_all follows no links, so if `.trash` is one, the link goes and its target stays.
  fs::remove_all(trash, ec);
  if (ec) return fail(CoreError::io(IoError::from_errno(ec.value())));
  return count;
}

// Climbs from the file towards the trash root until a folder is not removed. For ".trash/a/b/n.md"
// it tries ".trash/a/b", then ".trash/a", and stops at ".trash" itself.
void Cortex::prune_trash_dirs(std::string_view path) const {
  std::string_view folder = path;
  for (;;) {
    const auto cut = folder.rfind('/');
    if (cut == std::string_view::npos) return;
    folder = folder.substr(0, cut);
    if (folder == kTrash || !folder.starts_with(kTrashPrefix)) return;
    if (!remove_folder(folder)) return;
  }
}

}  // namespace qv
