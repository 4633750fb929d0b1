/*
 * Writes the program's skills into a folder or takes them out, and turns a harness's own entries
 * into links to the shared copies. link_skills runs place_skills on the shared folder, while
 * install_skills works on the harness's folder and falls back to write_skill. The shared copies
 * need to be in place before install_skills runs, because a link that doesn't lead to a SKILL.md
 * is given up for a copy. Work stops at the first failure, and entries already handled stay as
 * they are.
 */
#include "agents/harness/skills.h"

#include "base/atomic_write.h"

namespace qv::harness {
namespace fs = std::filesystem;

namespace {

Failure system_failure(const std::error_code& ec) { return Failure{IoError::from_errno(ec.value()).message, {}}; }

std::expected<void, Failure> write_skill(const fs::path& folder, const Skill& skill) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(system_failure(ec));
  if (auto written = lib::write_atomic(folder / "SKILL.md", skill.text); !written) {
    return failure(written.error().message);
  }
  return {};
}

}  // namespace

fs::path shared_skills_folder(const fs::path& home) { return home / ".agents" / "skills"; }

std::expected<void, Failure> place_skills(const fs::path& folder, SkillAction action) {
  for (const Skill& skill : skills()) {
    fs::path entry = folder / skill.name;
    if (action == SkillAction::add) {
      if (auto w = write_skill(entry, skill); !w) return w;
      continue;
    }
    std::error_code ec;
    // The status is that of the entry itself, so a link whose target is gone still counts and gets
    // removed. A missing entry is skipped, which lets a removal be repeated.
    if (!fs::exists(fs::symlink_status(entry, ec))) continue;
    if (auto removed = remove_entry(entry); !removed) {
      Failure f = removed.error();
      // The first message moves to the front of the causes before it is overwritten, so the chain
      // still runs from the outer step to the inner one.
      f.causes.insert(f.causes.begin(), f.message);
      f.message = "\tremoving " + entry.string();
      return std::unexpected(std::move(f));
    }
  }
  return {};
}

std::expected<void, Failure> link_skills(const fs::path& home, SkillAction action) {
  return place_skills(shared_skills_folder(home), action);
}

std::expected<bool, Failure> install_skills(const fs::path& harness_folder, const fs::path& home) {
  bool linked = true;
  for (const Skill& skill : skills()) {
    fs::path target = harness_folder / skill.name;
    fs::path source = shared_skills_folder(home) / skill.name;
    std::error_code ec;
    auto status = fs::symlink_status(target, ec);
    // Paths are compared as written: a link reaching the same folder by another spelling is
    // replaced.
    if (fs::is_symlink(status) && fs::read_symlink(target, ec) == source && !ec) continue;
    if (fs::exists(status)) {
      if (auto removed = remove_entry(target); !removed) return std::unexpected(removed.error());
    }
    fs::create_directories(harness_folder, ec);
    if (ec) return std::unexpected(system_failure(ec));
    fs::create_directory_symlink(source, target, ec);
    // This check follows the link, so a link that was created but leads nowhere useful also ends
    // in a copy.
    if (!ec && fs::is_regular_file(target / "SKILL.md", ec)) continue;
    // No link (a file system without them): the skill gets a copy of its own.
    fs::remove(target, ec);
    if (auto w = write_skill(target, skill); !w) return std::unexpected(w.error());
    // One copy is enough to make the result false, even if the other skill was linked.
    linked = false;
  }
  return linked;
}

std::expected<void, Failure> remove_entry(const fs::path& path) {
  std::error_code ec;
  auto status = fs::symlink_status(path, ec);
  if (ec) return std::unexpected(system_failure(ec));
  if (fs::is_directory(status)) {
    fs::remove_all(path, ec);
  } else {
    fs::remove(path, ec);  // a link is removed as a link
  }
  if (ec) return std::unexpected(system_failure(ec));
  return {};
}

}  // namespace qv::harness
