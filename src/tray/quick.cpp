/*
 * Does the note work behind the tray's quick pages. Notes are read, saved and created through the
 * scope's host, and the digest of a text that was read or saved is kept in the shared SeenTexts,
 * under its own lock, so that a later save can name the text it was based on. Listing goes to the
 * disk directly and touches neither the host nor the digests. check_note judges a path by its text
 * alone; list_notes uses it for the folder it is given and then checks for links on disk.
 */
#include "tray/quick.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "agents/api/call.h"
#include "agents/state/json_file.h"
#include "base/hash.h"
#include "base/unicode.h"
#include "core/folders.h"
#include "core/note/names.h"
#include "core/note/path_text.h"
#include "desktop/settings.h"

namespace qv::tray {

namespace fs = std::filesystem;

// The line feed keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would share
// one key.
std::string SeenTexts::key(std::string_view cortex, std::string_view path) {
  return std::string(cortex) + '\n' + std::string(path);
}

std::optional<std::string> SeenTexts::get(std::string_view cortex, std::string_view path) const {
  std::lock_guard lock(mutex_);
  auto found = digests_.find(key(cortex, path));
  if (found == digests_.end()) return std::nullopt;
  return found->second;
}

void SeenTexts::put(std::string_view cortex, std::string_view path, std::string_view text) {
  std::lock_guard lock(mutex_);
  digests_[key(cortex, path)] = core::sha256_hex(text);
}

void SeenTexts::forget(std::string_view cortex, std::string_view path) {
  std::lock_guard lock(mutex_);
  digests_.erase(key(cortex, path));
}

std::expected<fs::path, std::string> current_cortex(const std::optional<fs::path>& config) {
  if (config) {
    // Three things must hold: the settings were read, there are some, and they name a cortex. If
    // one doesn't, the default is used, so unreadable settings are not reported as an error.
    if (auto settings = desktop::read_settings(*config); settings && *settings && (*settings)->cortex) {
      return fs::path(*(*settings)->cortex);
    }
  }
  auto fallback = core::default_cortex();
  if (!fallback) return std::unexpected(fallback.error().message());
  return *fallback;
}

// Splits at both kinds of slash and rebuilds the path from the names alone: "a//./b.md" becomes
// a/b.md below the cortex, while "/a.md", "./a.md", "../a.md" and "c:/a.md" are refused. The disk
// isn't looked at, so the note may not exist.
std::expected<fs::path, std::string> check_note(const fs::path& cortex, std::string_view path) {
  auto refused = [&] { return std::unexpected(std::string(path) + " isn't a note in the cortex"); };
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto cut = path.find_first_of("/\\", start);
    if (cut == std::string_view::npos) cut = path.size();
    auto name = path.substr(start, cut - start);
    if (name.empty()) {
      if (start == 0 && cut < path.size()) return refused();  // a root
    } else if (name == ".") {
      if (names.empty()) return refused();
    } else {
      const bool drive = names.empty() && name.size() == 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
      if (name == ".." || drive) return refused();
      names.push_back(name);
    }
    start = cut + 1;
  }
  if (names.empty()) return refused();
  const auto last = names.back();
  if (last.size() <= 3 || !last.ends_with(".md")) return refused();
  fs::path out = cortex;
  for (auto name : names) out /= std::string(name);
  return out;
}

namespace {

// The text without Unicode white space at its end.
std::string_view trim_end(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto d = unicode::decode_at(text, i);
    i += d.len;
    if (!unicode::is_white_space(d.ch)) end = i;
  }
  return text.substr(0, end);
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto d = unicode::decode_at(text, i);
    if (!unicode::is_white_space(d.ch)) break;
    i += d.len;
  }
  return text.substr(i);
}

}  // namespace

// The last line of the current text decides the gap: "- a\n" with "- b" gives "- a\n- b\n", and
// "a" with "b" gives "a\n\nb\n". An empty or blank text gets no gap, and the result ends in a line
// feed.
std::string compose_append(std::string_view current, std::string_view entry) {
  const auto head = trim_end(current);
  const auto tail = trim_end(entry);
  std::string separator;
  if (!head.empty()) {
    auto line_start = head.rfind('\n');
    // Indentation is dropped so that a nested list item counts as a list too.
    auto line = trim_start(head.substr(line_start == std::string_view::npos ? 0 : line_start + 1));
    const bool list = line.size() >= 2 && (line.starts_with("- ") || line.starts_with("* ") || line.starts_with("+ "));
    separator = list ? "\n" : "\n\n";
  }
  std::string out(head);
  out += separator;
  out += tail;
  out += '\n';
  return out;
}

namespace {

bool conflict(const client::Error& e) {
  return e.kind == client::Error::Kind::api && e.api.kind == host::ApiErrorKind::conflict;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> read_note(const NoteScope& scope, std::string_view path) {
  auto text = scope.host.read(path);
  if (!text) return std::unexpected("Couldn't read " + std::string(path) + ": " + text.error().text());
  if (*text) {
    scope.seen.put(scope.cortex, path, **text);
  } else {
    // An old digest must not stay behind for a note that is gone, or the next write without a base
    // would send it.
    scope.seen.forget(scope.cortex, path);
  }
  return std::move(*text);
}

std::expected<void, std::string> write_note(const NoteScope& scope, std::string_view path, std::string_view text,
                                            std::optional<std::string> base) {
  if (!base) base = scope.seen.get(scope.cortex, path);
  // Equal digests mean that the text hasn't changed since the base, so the host isn't asked to
  // save.
  if (base && *base == core::sha256_hex(text)) return {};
  if (auto saved = scope.host.save(path, text, base); !saved) {
    return std::unexpected("Couldn't save " + std::string(path) + ": " + saved.error().text());
  }
  scope.seen.put(scope.cortex, path, text);
  return {};
}

std::expected<void, std::string> append_note(const NoteScope& scope, std::string_view path, std::string_view new_note,
                                             std::string_view entry) {
  auto failed = [&](const client::Error& e) {
    return std::unexpected("Couldn't save to " + std::string(path) + ": " + e.text());
  };
  // Runs at most twice. A conflict on the first save means the note changed after the read, so it
  // is read again and the entry put on the new text; a second conflict, or another kind of error
  // at once, goes to the caller.
  for (int attempt = 0;; ++attempt) {
    auto current = scope.host.read(path);
    if (!current) return failed(current.error());
    // A note missing now is only created: one made meanwhile (the desktop's daily note, say) is
    // read again and appended to, never replaced.
    const std::string base = *current ? core::sha256_hex(**current) : std::string(host::kNoNote);
    // The text and the base must come from the same read: a newer base with an older text would
    // overwrite what changed in between.
    const std::string text = compose_append(*current ? **current : ops::new_note_text(new_note), entry);
    auto saved = scope.host.save(path, text, base);
    if (saved) {
      scope.seen.put(scope.cortex, path, text);
      return {};
    }
    if (attempt > 0 || !conflict(saved.error())) return failed(saved.error());
  }
}

std::expected<std::string, std::string> create_note(const NoteScope& scope, std::string_view dir,
                                                    std::string_view title, std::string_view text) {
  auto trimmed = unicode::trim(title);
  const std::string name = trimmed.empty() ? std::string("Untitled") : std::string(trimmed);
  auto path = scope.host.create(dir, name, text);
  if (!path) return std::unexpected("Couldn't create the note: " + path.error().text());
  // The page goes on editing the new note: learn the text the host wrote, so its saves carry it.
  if (auto written = scope.host.read(*path); written && *written) {
    scope.seen.put(scope.cortex, *path, **written);
  } else {
    // The note exists by now, so a failed read isn't reported; the digest is only left unknown.
    scope.seen.forget(scope.cortex, *path);
  }
  return std::move(*path);
}

json::Value to_json(const std::vector<QuickItem>& items) {
  json::Value out = json::Value::array();
  for (const auto& item : items) {
    json::Value v = json::Value::object();
    v["path"] = item.path;
    v["title"] = item.title;
    v["modified"] = item.modified;
    out.push_back(std::move(v));
  }
  return out;
}

namespace {

bool real_folder(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool managed_folder(std::string_view name) { return name == "memory" || name == "decisions" || name == "facts"; }

std::string display(const fs::path& path) {
  std::string out = path.generic_string();
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace

std::expected<std::vector<QuickItem>, std::string> list_notes(const fs::path& given, std::string_view dir,
                                                              std::uint64_t limit) {
  // Path comparison counts a trailing separator as an extra empty part, which would keep the
  // parent paths compared below from ever equalling the cortex.
  const fs::path cortex = (given / "").parent_path();  // without a trailing separator
  fs::path root = cortex;
  if (!dir.empty()) {
    // Lends check_note a file name so that its rules serve for a folder; the parent of the result
    // is the folder.
    auto joined = check_note(cortex, std::string(dir) + "/x.md");
    if (!joined) return std::unexpected(joined.error());
    root = joined->parent_path();
  }
  std::vector<QuickItem> items;
  // The walk stays inside the cortex's real tree: no folder on the way down may be a link.
  for (fs::path at = root; at != cortex && at.has_relative_path(); at = at.parent_path()) {
    if (!real_folder(at)) return items;
  }
  if (!real_folder(root)) return items;
  if (root.parent_path() == cortex && managed_folder(root.filename().native())) return items;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const auto& entry = *it;
    const auto name = entry.path().filename().native();
    std::error_code kind_ec;
    // Doesn't follow links, so a linked note is neither a regular file nor a folder here and is
    // left out.
    const auto status = entry.symlink_status(kind_ec);
    if (kind_ec) continue;
    if (name.starts_with('.') || (fs::is_directory(status) && entry.path().parent_path() == cortex && managed_folder(name))) {
      // The continue alone would skip the folder's own entry but still walk into it.
      if (fs::is_directory(status)) it.disable_recursion_pending();
      continue;
    }
    if (!fs::is_regular_file(status) || entry.path().extension() != ".md") continue;
    struct stat st{};
    // A time before 1970 is skipped, as it would wrap in the unsigned count. 1700000000 s and
    // 250000000 ns give 1700000000250 ms.
    if (::lstat(entry.path().c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) continue;
    const auto stem = entry.path().stem().native();
    if (stem.empty()) continue;
    // File names are bytes; the page gets text, with U+FFFD for what isn't UTF-8.
    items.push_back({core::lossy_utf8(display(entry.path().lexically_relative(cortex))), core::lossy_utf8(stem),
                     static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000});
  }
  // Newest first, with equal times left in the order of the walk. Cutting to the limit comes
  // after, so the newest are the ones kept.
  std::stable_sort(items.begin(), items.end(), [](const QuickItem& a, const QuickItem& b) { return a.modified > b.modified; });
  if (items.size() > limit) items.resize(static_cast<std::size_t>(limit));
  return items;
}

json::Value quick_context(const fs::path& cortex) {
  json::Value v = json::Value::object();
  v["cortex"] = cortex.string();
  // The file's JSON is put in whole; its shape isn't checked here.
  v["notes"] = lib::read_json_or_null(core::state_dir(cortex) / "notes.json");
  return v;
}

}  // namespace qv::tray
