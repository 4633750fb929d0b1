// The two skills (quillvane-save, quillvane-search): written once into the shared skills folder
// ~/.agents/skills, and placed in Claude Code's skills folder as directory links to those (a copy
// where no link can be made). Removal takes links away as links, never following them.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <string_view>

#include "base/failure.h"

namespace qv::harness {

struct Skill {
  std::string_view name;
  std::string_view text;  // the whole SKILL.md
};
const std::array<Skill, 2>& skills();

enum class SkillAction { add, remove };

std::filesystem::path shared_skills_folder(const std::filesystem::path& home);
// add: writes both skills into `folder` (replacing their SKILL.md); remove: removes both entries.
std::expected<void, Failure> place_skills(const std::filesystem::path& folder, SkillAction action);
// place_skills on the shared skills folder.
std::expected<void, Failure> link_skills(const std::filesystem::path& home, SkillAction action);
// Makes each skill of a harness's skills folder a link to the shared copy, copying it where no
// link can be made; true when both ended as links.
std::expected<bool, Failure> install_skills(const std::filesystem::path& harness_folder,
                                            const std::filesystem::path& home);
// Removes what is at `path` without following a link: a link is unlinked, a folder removed with
// its content, anything else removed as a file.
std::expected<void, Failure> remove_entry(const std::filesystem::path& path);

}  // namespace qv::harness
