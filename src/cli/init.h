// `quillvane init`: agents get a memory in one step. In a terminal with no argument it is a
// guided dialogue (folder, harnesses, skills, hooks, the search and dictation models), then it
// connects, summarises, downloads what was asked for and closes. Given a folder, --yes or
// --no-connect, or without terminals, it asks nothing: it makes the folder (else the default
// cortex) the agents' cortex, connects the installed harnesses (none with --no-connect), prints
// the set-up summary and downloads nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agents/harness/registry.h"
#include "cli/args.h"
#include "cli/clack.h"
#include "cli/error_output.h"

namespace qv::cli {

Outcome init(const args::InitArgs& args);

enum class Confirm { Yes, Skip };
// A select of "<label>" and "Skip (<skip hint>)", the first preselected; nothing on Escape.
std::expected<std::optional<Confirm>, Failure> confirm_or_skip(std::string_view question, std::string_view label,
                                                               std::string_view skip_hint);

// The harness choices of the wizard: the label, and the harness's folder as the hint, followed
// by ", not found" when it is not installed.
std::vector<clack::Choice> harness_choices(const std::vector<harness::Harness>& harnesses,
                                           const std::filesystem::path& home);

// The path with the home folder shown as "~" ("~/notes"), or the path itself when it lies
// elsewhere.
std::string tilde_path(const std::filesystem::path& path, const std::filesystem::path& home);

// The current folder when the wizard offers it as "This folder": not a root, not the home
// folder, not inside the folder SystemRoot names, and only while QUILLVANE_CORTEX is unset.
std::optional<std::filesystem::path> offered_folder(const std::optional<std::filesystem::path>& home);

}  // namespace qv::cli
