/*
 * Relocates notes and folders while keeping links to them working, and reverses the latest such
 * move. move_path checks access and the destination, then hands over to move_with_links, which
 * moves the files, updates the index, rewrites affected notes and leaves a LastMove record under a
 * fresh number. undo_move takes that record out by its number, moves the files back and puts the
 * old texts back. The order matters: old names are looked up only once the index knows the new
 * paths.
 */
#include "core/ops/moves.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "core/cortex.h"
#include "core/index/lookups.h"
#include "core/index/sync.h"
#include "core/index/writes.h"
#include "core/note/links.h"
#include "core/note/note_files.h"
#include "core/note/note_meta.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Drops every slash at both ends: "/a/b/" becomes "a/b", and "/" becomes "", which stands for the
// root.
std::string_view trim_slashes(std::string_view s) {
  while (s.starts_with('/')) s.remove_prefix(1);
  while (s.ends_with('/')) s.remove_suffix(1);
  return s;
}

// Lower-cased first, so "Plan.MD" counts as a note too.
bool is_md(std::string_view path) { return unicode::lower(fs::path(path).extension().string()) == ".md"; }

std::string file_stem(std::string_view path) { return fs::path(path).stem().string(); }

// The access probe of a folder: a file inside it ("" is the root).
std::string probe(std::string_view folder) {
  return folder.empty() ? std::string("x.md") : std::string(folder) + "/x.md";
}

bool is_folder(const Cortex& cortex, std::string_view rel) {
  auto type = cortex.type_of(rel);
  // A failed type_of also gives false, so false doesn't prove that a file is there; callers that
  // care must ask type_of themselves.
  return type && *type == fs::file_type::directory;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Moved& m) {
  j = nlohmann::ordered_json::object();
  j["path"] = m.path;
  j["updated"] = m.updated;
  j["undo"] = m.undo ? nlohmann::ordered_json(*m.undo) : nlohmann::ordered_json();
}

namespace ops {

std::vector<std::pair<std::string, std::string>> rebase_path(const std::vector<std::string>& files,
                                                             std::string_view from, std::string_view to) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // With from "a" and to "b/a", "a/n.md" becomes "b/a" + "/n.md". The min keeps substr in range
  // when a file is shorter than `from`. Nothing checks that a file really starts with `from`; the
  // caller must pass only such files.
  for (const std::string& f : files) pairs.emplace_back(f, std::string(to) + f.substr(std::min(from.size(), f.size())));
  return pairs;
}

Result<Moved> move_with_links(Cortex& cortex, std::string_view from, std::string_view to,
                              std::optional<std::string_view> old_title, std::optional<std::string_view> undo_text) {
  // Must be asked before the move, while `from` still exists; the list of files is taken now for
  // the same reason.
  bool folder_move = is_folder(cortex, from);
  std::vector<std::string> files = folder_move ? cortex.list_files(from) : std::vector<std::string>{std::string(from)};
  auto pairs = rebase_path(files, from, to);

  // Old name to new name, only for notes whose file name changes. Moving "a/Plan.md" to
  // "b/Plan.md" adds no key, while renaming it to "a/Road.md" maps the key of "Plan" to "Road".
  // Renaming a folder keeps the stems of its files, so it adds none either.
  std::map<std::string, std::string> keys;
  for (const auto& [old_path, new_path] : pairs) {
    if (!is_md(old_path) || file_stem(old_path) == file_stem(new_path)) continue;
    keys[note::path_stem(file_stem(old_path))] = file_stem(new_path);
    if (!folder_move && old_title) keys[note::path_stem(*old_title)] = file_stem(new_path);
  }

  QV_TRY_VOID(cortex.move_file(from, to));
  if (folder_move) {
    QV_TRY_VOID(sync(cortex));
  } else {
    {
      // The inner block releases the index lock before sync_path is called on the cortex.
      auto index = cortex.lock_index();
      QV_TRY_VOID(index::remove_note(*index, from));
    }
    QV_TRY_VOID(sync_path(cortex, to));
  }

  std::set<std::string> moved_set;
  for (const auto& p : pairs) moved_set.insert(p.second);
  {
    // A key stays only while no other note answers to it: a name that now means another note
    // must keep meaning it.
    auto index = cortex.lock_index();
    for (auto it = keys.begin(); it != keys.end();) {
      auto found = index::resolve_by_key(*index, it->first);
      // all_of is true for an empty list, so a name nobody answers to any more is kept. After
      // Plan.md becomes Road.md, a remaining "x/Plan.md" makes the "Plan" key go, and links by
      // that name are left alone. A failed lookup drops the key as well.
      bool keep = found && std::all_of(found->begin(), found->end(),
                                       [&](const std::string& p) { return moved_set.contains(p); });
      it = keep ? std::next(it) : keys.erase(it);
    }
  }

  links::MoveMap map;
  std::map<std::string, std::string> reverse;
  // `reverse` leads from the new path back to the old one, because the loop below meets moved
  // notes at their new place.
  for (const auto& [old_path, new_path] : pairs) {
    map.paths[old_path] = new_path;
    reverse[new_path] = old_path;
  }
  map.keys = std::move(keys);
  std::optional<Regex> mention = links::mention_pattern(map);

  std::vector<Rewrite> rewritten;
  for (const std::string& p : index::note_files(cortex).paths) {
    auto r = reverse.find(p);
    // The text of a moved note was written at its old place, so its links have to be read from
    // there.
    std::string old_path = r == reverse.end() ? p : r->second;
    auto text = cortex.read_text(p);
    // A note that can't be read is passed over and doesn't stop the move.
    if (!text) continue;
    // Spares notes that stayed put and mention nothing that moved. Moved notes always go on to
    // resolve_links, since their own place has changed; without a pattern, so does every note.
    if (old_path == p && mention && !mention->is_match(*text)) continue;
    if (!links::resolve_links(*text, old_path, p, map)) continue;
    // Rewritten on the text on disk at the moment of writing, so an edit made meanwhile stays.
    Rewrite rw{p, {}, {}};
    QV_TRY_VOID(rewrite_note(cortex, p, [&](std::string_view current) -> Result<std::string> {
      // Both texts are captured inside the callback, so the record holds what was really replaced.
      // undo_move compares against `after` exactly.
      rw.before = std::string(current);
      rw.after = links::resolve_links(current, old_path, p, map).value_or(std::string(current));
      return rw.after;
    }));
    QV_TRY_VOID(sync_path(cortex, p));
    rewritten.push_back(std::move(rw));
  }

  if (undo_text) {
    // The moved note may already have an entry from the link rewriting; then only its `before` is
    // replaced, so that it keeps a single entry. Otherwise one is added with the present text as
    // `after`, which lets the undo recognise the note as unedited.
    auto own_entry = std::find_if(rewritten.begin(), rewritten.end(), [&](const Rewrite& rw) { return rw.path == to; });
    if (own_entry != rewritten.end()) {
      own_entry->before = std::string(*undo_text);
    } else {
      std::string now = QV_TRY(cortex.read_text(to));
      rewritten.push_back({std::string(to), std::string(*undo_text), std::move(now)});
    }
  }

  Moved result{std::string(to), {}, std::nullopt};
  for (const Rewrite& rw : rewritten) {
    // Moved notes whose own links changed stay in the undo record but aren't reported as other
    // notes.
    if (!moved_set.contains(rw.path)) result.updated.push_back(rw.path);
  }
  result.undo = cortex.take_undo_number();
  auto record = std::make_unique<LastMove>(
      LastMove{std::string(from), std::string(to), std::move(pairs), std::move(rewritten), *result.undo});
  // Replaces the record of any earlier move, so only the latest one can be undone.
  cortex.with_last_move([&](Owned<LastMove>& slot) { slot = own(std::move(record)); });
  return result;
}

}  // namespace ops

Status check_move(const Cortex& cortex, const Actor& actor, std::string_view folder) {
  if (folder.empty()) return fail(CoreError::invalid("not a folder"));
  QV_TRY_VOID(ops::check_write(actor, index::folder_kind(probe(folder))));
  if (QV_TRY(cortex.type_of(folder)) != fs::file_type::directory) return fail(CoreError::not_found(std::string(folder)));
  return {};
}

Result<Moved> move_path(Cortex& cortex, const Actor& actor, std::string_view path, std::string_view to) {
  std::string_view source = trim_slashes(path);
  std::string_view dest = trim_slashes(to);
  // Comes before is_folder, which would turn an error for a bad path into a plain "no".
  QV_TRY_VOID(cortex.resolve(source));
  bool folder = is_folder(cortex, source);
  if (!folder) {
    QV_TRY_VOID(ops::check_write(actor, index::folder_kind(source)));
    // is_folder is also false when type_of fails; this call passes that error on to the caller.
    QV_TRY_VOID(cortex.type_of(source));
    if (!is_md(source)) return fail(CoreError::invalid_path(std::string(source) + " is not a .md file"));
  } else {
    QV_TRY_VOID(check_move(cortex, actor, source));
  }
  QV_TRY_VOID(ops::check_write(actor, index::folder_kind(probe(dest))));
  if (!dest.empty() && QV_TRY(cortex.type_of(dest)) != fs::file_type::directory) {
    return fail(CoreError::not_found(std::string(dest)));
  }
  // The slash test keeps siblings apart: "a/b" can't go into "a/b/c", but it can go into "a/bc",
  // where the rest is just "c".
  if (folder && (dest == source || (dest.starts_with(source) && dest.substr(source.size()).starts_with('/')))) {
    return fail(CoreError::invalid("a folder can't go inside itself"));
  }
  std::string_view name = source.substr(source.rfind('/') + 1);  // npos + 1 == 0
  std::string new_path = dest.empty() ? std::string(name) : fmt::format("{}/{}", dest, name);
  // Already in that folder: succeeds without an undo number and leaves the earlier move's record
  // in place. It has to precede the `taken` test, which is about other files holding the name.
  if (new_path == source) return Moved{new_path, {}, std::nullopt};
  if (cortex.taken(new_path)) {
    return fail(CoreError::invalid(fmt::format("{} already exists in {}", name, dest.empty() ? "the cortex" : dest)));
  }
  return ops::move_with_links(cortex, source, new_path);
}

Result<Moved> undo_move(Cortex& cortex, const Actor& actor, std::uint64_t id) {
  Owned<ops::LastMove> last = cortex.with_last_move([&](Owned<ops::LastMove>& slot) -> Owned<ops::LastMove> {
    // The number is tested and the record taken in one callback. A wrong number leaves the slot as
    // it is; a match moves the record out, whatever the checks below decide.
    if (!slot || slot->id != id) return nullptr;
    return std::move(slot);
  });
  if (!last) return fail(CoreError::invalid("that can no longer be undone"));
  QV_TRY_VOID(ops::check_write(actor, index::folder_kind(last->to)));
  if (!cortex.exists(last->to)) return fail(CoreError::not_found(last->to));
  // Another note may have taken the old name since; on a file system that tells letter case
  // apart, 'Plan.md' after a move to 'plan.md' is such a note. Only the same file is no other.
  if (cortex.taken(last->from) && !cortex.same_file(last->from, last->to)) {
    return fail(CoreError::invalid(last->from + " exists again"));
  }
  // The file goes back first: when that fails, the links still point where it is.
  QV_TRY_VOID(cortex.move_file(last->to, last->from));

  // Where each changed note is now that the move is undone.
  auto now_at = [&](const std::string& path) {
    // The record names notes by their path after the move, so moved ones are mapped back to
    // `from`'s side; other paths stay as they are.
    auto pair = std::find_if(last->moved.begin(), last->moved.end(), [&](const auto& m) { return m.second == path; });
    return pair == last->moved.end() ? path : pair->first;
  };
  std::vector<std::string> restored;
  std::optional<CoreError> failed;
  for (auto it = last->rewritten.rbegin(); it != last->rewritten.rend(); ++it) {
    const std::string path = now_at(it->path);
    bool matches = false;
    // A note edited since the move keeps its edit.
    Status restore = ops::rewrite_note(cortex, path, [&](std::string_view current) -> Result<std::string> {
      // Only a text equal to what the move wrote is swapped for `before`; one changed character is
      // enough to write the current text back unchanged.
      matches = current == it->after;
      return matches ? it->before : std::string(current);
    });
    // A note that can no longer be read is left as it is; a failed write ends the undo.
    bool unreadable = !restore && (restore.error().kind() == CoreError::Kind::NotFound ||
                                   restore.error().io_kind() == IoKind::invalid_data);
    if (!restore && !unreadable) {
      // Kept rather than returned at once, so that the sync below still brings the index in step
      // with the files already moved and restored.
      failed = restore.error();
      break;
    }
    if (matches) restored.push_back(path);
  }
  QV_TRY_VOID(sync(cortex));
  if (failed) return fail(std::move(*failed));

  Moved result{last->from, {}, std::nullopt};
  for (const std::string& p : restored) {
    // As in a move, the relocated files themselves are left out of `updated`.
    bool moved_file = std::any_of(last->moved.begin(), last->moved.end(), [&](const auto& m) { return m.first == p; });
    if (!moved_file) result.updated.push_back(p);
  }
  return result;
}

}  // namespace qv
