// Where the desktop application finds its side programs: the process-wide installed paths of
// the command-line program and the tray (each set at most once, at start-up), the one rule by
// which every part of the application finds the command-line program, and the flag that records
// a quiet repair of Claude Code's connection at start-up.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::desktop {

// Record the installed copies; a second call is ignored.
void set_installed_cli(const std::filesystem::path& path);
void set_installed_tray(const std::filesystem::path& path);
std::optional<std::filesystem::path> installed_tray();

// Where the command-line program is looked for, in this order.
struct CliPlaces {
  std::optional<std::filesystem::path> installed;   // the copy installed at start-up, when recorded
  std::optional<std::filesystem::path> app_folder;  // the application's own folder
  std::optional<std::filesystem::path> bin;         // the bin folder programs are installed into
  std::string search_path;                          // PATH
};

// The command-line program: the installed copy when recorded; else `quillvane` beside the
// application, else in the bin folder, else in the first absolute folder of PATH that has it.
// Always an absolute path: nothing relative to the working folder is ever run, since that folder
// may hold anyone's program. The sentence says where it was looked for when it is nowhere.
std::expected<std::filesystem::path, std::string> find_cli(const CliPlaces& places);

// find_cli over this process's places (the installed copy, /proc/self/exe's folder, the data
// folder's bin, PATH). Every part of the application that starts the program asks this.
std::expected<std::filesystem::path, std::string> cli_program();

void set_agents_repaired();
bool agents_repaired();

}  // namespace qv::desktop
