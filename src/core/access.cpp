/*
 * Sorts a path into a kind of folder by its first component, and decides from that kind whether a
 * person or an agent may write there. Paths that don't clearly lie inside a managed folder fall to
 * Folder::user, which is closed to agents. The names come from one function, so matching and error
 * messages use the same spelling.
 */
#include "core/access.h"

#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"

namespace qv {

std::string_view folder_name(Folder folder) {
  switch (folder) {
    case Folder::memory: return "memory";
    case Folder::decisions: return "decisions";
    case Folder::facts: return "facts";
    case Folder::assets: return "assets";
    case Folder::user: return "user";
  }
  return "user";
}

namespace index {

std::optional<Folder> folder_kind_from_name(std::string_view name) {
  for (Folder f : {Folder::memory, Folder::decisions, Folder::facts, Folder::assets, Folder::user}) {
    // The match is exact, so "Memory" is not the managed folder.
    if (folder_name(f) == name) return f;
  }
  return std::nullopt;
}

Folder folder_kind(std::string_view path) {
  // A rooted path (and with it a UNC share) is never a managed folder.
  if (path.starts_with('/') || path.starts_with('\\')) return Folder::user;
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  // The equal case lets a trailing separator yield one last empty piece, which is then dropped.
  while (pos <= path.size()) {
    auto sep = path.find_first_of("/\\", pos);
    std::string_view part = path.substr(pos, sep == std::string_view::npos ? std::string_view::npos : sep - pos);
    // Empty pieces vanish; "." counts only as the first component, as paths are read.
    if (!part.empty() && (part != "." || parts.empty())) parts.push_back(part);
    if (sep == std::string_view::npos) break;
    pos = sep + 1;
  }
  // A managed folder needs something below it: "memory/a.md" counts as memory, while "memory" and
  // "memory/" are the user's.
  if (parts.size() < 2) return Folder::user;
  std::string_view first = parts.front();
  // A leading "." was kept above so that "./memory/a.md" ends here as the user's. The colon test
  // catches drive letters such as "C:".
  if (first == "." || first == ".." || first.find(':') != std::string_view::npos) return Folder::user;
  if (!utf8::valid(first)) return Folder::user;
  return folder_kind_from_name(first).value_or(Folder::user);
}

}  // namespace index

namespace ops {

CoreError managed_folder_denied(Folder folder) {
  return CoreError::access_denied(
      fmt::format("{}/ is managed by your agents; ask an agent to change it", folder_name(folder)));
}

// People may write only in their own folders, agents only in the three managed ones, so assets/ is
// refused to both.
Status check_write(const Actor& actor, Folder folder) {
  bool managed = folder == Folder::memory || folder == Folder::decisions || folder == Folder::facts;
  if (actor.is_human()) {
    if (folder == Folder::user) return {};
    return fail(managed_folder_denied(folder));
  }
  if (managed) return {};
  return fail(CoreError::access_denied(
      "agents can only write to memory/, decisions/ and facts/; the user's own folders are read-only"));
}

}  // namespace ops
}  // namespace qv
