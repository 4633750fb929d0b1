/*
 * Creates, saves, renames and deletes notes and folders for an actor. Rights are checked before
 * the disk is touched, and after a note is written or deleted the index is brought into line with
 * the disk. Renames end in ops::move_with_links, which is given the destination; for notes,
 * rename_after_title works it out from the title. Deleting is a move into `.trash` under a free
 * name followed by a touch, since the trash reads the modified time as the time of deletion.
 */
#include "core/ops/user_notes.h"

#include <filesystem>

#include <fmt/format.h>

#include "core/cortex.h"
#include "core/index/sync.h"
#include "core/index/writes.h"
#include "core/note/names.h"
#include "core/note/note_files.h"
#include "core/note/note_meta.h"

namespace qv {

namespace {

// Callers may pass "/work/"; the comparisons and joined paths below need "work".
std::string_view trim_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

std::string_view trim_space(std::string_view text) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  auto b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  // The result is a view into the argument. For " a b " the first kept position is 1 and the last
  // 3, so the length is 3.
  return text.substr(b, text.find_last_not_of(ws) - b + 1);
}

// A folder is judged by a file inside it: a bare top-level name would count as a user folder.
Folder folder_probe(std::string_view folder) {
  // "memory" is probed as "memory/x.md"; an empty folder means the root of the cortex and is
  // probed as "x.md".
  return index::folder_kind(folder.empty() ? std::string("x.md") : std::string(folder) + "/x.md");
}

std::string_view file_name(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parent_of(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// The file name without its last extension (a leading dot starts no extension).
std::string_view file_stem(std::string_view path) {
  auto name = file_name(path);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

bool has_md_extension(std::string_view path) {
  auto name = file_name(path);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  auto ext = name.substr(dot + 1);
  return ext.size() == 2 && (ext[0] == 'm' || ext[0] == 'M') && (ext[1] == 'd' || ext[1] == 'D');
}

// The first of `base` + suffix, `base` + " (1)" + suffix, ... that is free.
std::string free_name(const Cortex& cortex, std::string_view base, std::string_view suffix) {
  // The number goes between base and suffix: "a" with ".md" gives "a.md", then "a (1).md". Folders
  // pass an empty suffix.
  std::string candidate = fmt::format("{}{}", base, suffix);
  for (std::uint64_t n = 1; ops::name_taken(cortex, candidate); ++n)
    candidate = fmt::format("{} ({}){}", base, n, suffix);
  return candidate;
}

Moved unchanged(std::string_view path) { return Moved{std::string(path), {}, std::nullopt}; }

}  // namespace

Result<std::string> create_note(Cortex& cortex, const Actor& actor, std::string_view dir, std::string_view title,
                                const std::optional<std::string>& body) {
  dir = trim_slashes(dir);
  QV_TRY_VOID(ops::check_write(actor, folder_probe(dir)));
  std::string stem = ops::sanitize_name(title);
  if (stem.empty()) stem = "untitled";
  std::string heading_title(trim_space(title));
  // `stem` is the title made fit for a file name, so the heading keeps the title as typed and
  // borrows just what follows the stem in the name chosen: for "Plan" and "Plan (1)" that is "
  // (1)". std::min keeps substr in range, which throws beyond the end.
  auto path = QV_TRY(ops::create_free_note(cortex, dir, stem, [&](std::string_view heading) {
    // The file name and the heading carry the same number.
    std::string numbered = heading_title + std::string(heading.substr(std::min(stem.size(), heading.size())));
    // A body that is given, even an empty one, takes the place of the heading.
    return body ? ops::new_note_text(*body) : ops::new_note_text("# " + numbered + "\n\n");
  }));
  QV_TRY_VOID(sync_path(cortex, path));
  return path;
}

Status save_note(Cortex& cortex, const Actor& actor, std::string_view path, std::string_view text, SaveMode mode) {
  QV_TRY_VOID(ops::check_write(actor, index::folder_kind(path)));
  if (!has_md_extension(path)) return fail(CoreError::invalid_path(std::string(path) + " is not a .md file"));
  // The index is synced only after the write succeeded, so a refused write does not reach it.
  QV_TRY_VOID(mode == SaveMode::create_only ? cortex.create_file(path, text) : cortex.write_file(path, text));
  return sync_path(cortex, path);
}

Result<Moved> rename_note(Cortex& cortex, const Actor& actor, std::string_view path, std::string_view title) {
  QV_TRY_VOID(ops::check_write(actor, index::folder_kind(path)));
  std::string new_title;
  // Joins the words with single spaces: " Q1 \t plan " becomes "Q1 plan". After the last word `i`
  // lies past the end, which stops the loop.
  for (std::size_t i = 0; i < title.size();) {
    auto word_end = title.find_first_of(" \t\r\n\f\v", i);
    if (word_end == std::string_view::npos) word_end = title.size();
    if (word_end > i) {
      if (!new_title.empty()) new_title += ' ';
      new_title.append(title.substr(i, word_end - i));
    }
    i = word_end + 1;
  }
  if (ops::sanitize_name(new_title).empty()) return fail(CoreError::invalid("the name is empty"));
  // The old text and title are taken before the write replaces them, because the move that follows
  // is handed both.
  auto old_text = QV_TRY(cortex.read_text(path));
  auto old_title = note::read_frontmatter(old_text, file_stem(path)).title;
  auto new_text = note::set_title(old_text, new_title);
  // The new title is on disk and in the index before the file moves, so a failure up to here
  // leaves the note under its old file name.
  QV_TRY_VOID(cortex.write_file(path, new_text));
  QV_TRY_VOID(sync_path(cortex, path));
  return ops::rename_after_title(cortex, path, new_text, old_title, old_text);
}

Result<Moved> rename_to_title(Cortex& cortex, const Actor& actor, std::string_view path) {
  QV_TRY_VOID(ops::check_write(actor, index::folder_kind(path)));
  auto text = QV_TRY(cortex.read_text(path));
  // The title in the file is already the wanted one, so the undo text is made, not read: the same
  // text titled after the present file name.
  auto undo_text = note::set_title(text, file_stem(path));
  return ops::rename_after_title(cortex, path, text, std::nullopt, undo_text);
}

Result<Moved> ops::rename_after_title(Cortex& cortex, std::string_view path, std::string_view text,
                                      std::optional<std::string_view> old_title, std::string_view undo_text) {
  auto stem = file_stem(path);
  auto title = note::read_frontmatter(text, stem).title;
  auto new_stem = ops::sanitize_name(title);
  if (new_stem.empty() || new_stem == stem) return unchanged(path);
  // Keeps the folder with its slash: for "a/b/note.md", 11 less 7 characters leave "a/b/".
  std::string prefix(path.substr(0, path.size() - file_name(path).size()));
  std::string candidate = fmt::format("{}{}.md", prefix, new_stem);
  // Stops at a free name, at the note's present name, or at a name that is the same file, as with
  // a change of case where the file system ignores case. If "Plan (1).md" is titled "Plan" and
  // another note holds "Plan.md", the first numbered try is the present name, and the note stays
  // where it is.
  for (std::uint64_t n = 1; candidate != path && cortex.taken(candidate) && !cortex.same_file(candidate, path); ++n)
    candidate = fmt::format("{}{} ({}).md", prefix, new_stem, n);
  if (candidate == path) return unchanged(path);
  return ops::move_with_links(cortex, path, candidate, old_title, undo_text);
}

Result<std::string> create_folder(Cortex& cortex, const Actor& actor, std::string_view path) {
  path = trim_slashes(path);
  if (path.empty()) return fail(CoreError::invalid("folder name is empty"));
  QV_TRY_VOID(ops::check_write(actor, folder_probe(path)));
  QV_TRY_VOID(cortex.make_folder(path));
  return std::string(path);
}

Result<Moved> rename_folder(Cortex& cortex, const Actor& actor, std::string_view path, std::string_view name) {
  path = trim_slashes(path);
  QV_TRY_VOID(check_move(cortex, actor, path));
  auto new_name = ops::sanitize_name(name);
  if (new_name.empty()) return fail(CoreError::invalid("the name is empty"));
  auto parent = parent_of(path);
  std::string destination = parent.empty() ? new_name : fmt::format("{}/{}", parent, new_name);
  if (destination == path) return unchanged(path);
  // A new name can change the kind of folder, as when a top-level "work" becomes "memory", so the
  // destination is checked as well as the source.
  QV_TRY_VOID(ops::check_write(actor, folder_probe(destination)));
  // A folder whose new name is taken gets an error, not a number as a note does. same_file lets a
  // mere change of case through.
  if (cortex.taken(destination) && !cortex.same_file(destination, path))
    return fail(CoreError::invalid(destination + " already exists"));
  return ops::move_with_links(cortex, path, destination);
}

Result<std::string> delete_note(Cortex& cortex, const Actor& actor, std::string_view path) {
  QV_TRY_VOID(ops::check_write(actor, index::folder_kind(path)));
  // Only a note file goes this way: a folder (even a bare "memory") would otherwise land in the
  // trash under a note's name; folders go through delete_folder.
  auto type = QV_TRY(cortex.type_of(path));
  if (type != std::filesystem::file_type::regular || !has_md_extension(path))
    return fail(CoreError::invalid_path(std::string(path) + " is not a .md file"));

  auto parent = parent_of(path);
  std::string folder = parent.empty() ? std::string(".trash") : fmt::format(".trash/{}", parent);
  auto name = file_name(path);
  std::string stem(name.ends_with(".md") ? name.substr(0, name.size() - 3) : name);
  if (stem.empty()) stem = "untitled";
  // The parent folders are kept, so the path in the trash tells where the note goes back:
  // "work/plan.md" becomes ".trash/work/plan.md", or ".trash/work/plan (1).md" if that is taken.
  auto candidate = free_name(cortex, fmt::format("{}/{}", folder, stem), ".md");
  QV_TRY_VOID(cortex.resolve(candidate));
  QV_TRY_VOID(cortex.move_file(path, candidate));
  // A move leaves the modified time as it was, so the touch is what records the deletion.
  cortex.touch(candidate);
  {
    // The entry goes only after the file has moved, so a failed move leaves the note in the index.
    auto index = cortex.lock_index();
    QV_TRY_VOID(index::remove_note(*index, path));
  }
  return candidate;
}

Result<std::string> delete_folder(Cortex& cortex, const Actor& actor, std::string_view path) {
  path = trim_slashes(path);
  QV_TRY_VOID(check_move(cortex, actor, path));
  auto candidate = free_name(cortex, fmt::format(".trash/{}", path), "");
  QV_TRY_VOID(cortex.move_file(path, candidate));
  // The trash lists single files, not folders, so the files inside need the deletion time
  // themselves.
  for (const auto& file : cortex.list_files(candidate)) cortex.touch(file);
  // Many notes may have gone at once, so the whole cortex is synced and not one path.
  QV_TRY_VOID(sync(cortex));
  return candidate;
}

}  // namespace qv
