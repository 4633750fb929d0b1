// Where the desktop application finds its side programs: the process-wide installed paths of
// the command-line program and the tray (each set at most once, at start-up), the rule by which
// every part of the application finds the command-line program, and the flag that records a
// quiet repair of Claude Code's connection at start-up.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qv::desktop {

// The program `name` beside the application's own executable when that is a file, else the bare
// name (left to the PATH search when started).
std::filesystem::path sidecar(std::string_view name);

// Record the installed copies; a second call is ignored.
void set_installed_cli(const std::filesystem::path& path);
void set_installed_tray(const std::filesystem::path& path);
std::optional<std::filesystem::path> installed_tray();

// The command-line program to start: the installed copy when recorded, else sidecar("quillvane").
std::filesystem::path cli_program();

void set_agents_repaired();
bool agents_repaired();

}  // namespace qv::desktop
