// The side programs the desktop application carries beside its executable, the tray
// `quillvane-tray` and the command-line program `quillvane`: installed into the bin folder at
// every start as `quillvane install` installs (a newer installed `quillvane` kept), tray.json
// written and the tray started on its own; then, on a thread of its own, the bin folder put on
// the user's PATH and Claude Code's connection repaired quietly when it is broken and was made
// by this product ("agents-repaired" to the window). Nothing here stops the application: each
// problem is one "quillvane: " line on standard error.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace qv::desktop {

class WindowShell;

// Where the side programs come from and go.
struct SidePlaces {
  std::optional<std::filesystem::path> app_folder;  // the application's own folder: the copies it carries
  std::optional<std::filesystem::path> bin;         // the bin folder they are installed into
  std::optional<std::filesystem::path> app;         // what the tray opens: APPIMAGE, else this executable
  std::optional<std::filesystem::path> config;      // where tray.json goes

  // This process's places.
  static SidePlaces of_this_process();
};

// The installed copies; none where a program was not carried or could not be installed.
struct SidePrograms {
  std::optional<std::filesystem::path> tray;
  std::optional<std::filesystem::path> cli;
  std::filesystem::path cli_source;  // the copy the application carries
};

// Installs the tray (when carried) and the command-line program (when carried, unless the bin
// folder holds a newer one, which is then the installed copy).
SidePrograms install_side_programs(const SidePlaces& places);

// Writes tray.json ({version, app, tray}) and starts the installed tray with no arguments and
// its standard streams on /dev/null, detached; nothing without a tray, a configuration folder
// or the application's path, and no start when tray.json could not be written.
void start_tray(const SidePlaces& places, const std::optional<std::filesystem::path>& tray);

// The background step after an install of the command-line program: PATH, then the quiet
// repair; after a repair the agents-repaired flag is set and "agents-repaired" emitted.
void install_and_repair(const std::filesystem::path& program, const std::vector<std::filesystem::path>& own,
                        WindowShell& shell);

// Repairs Claude Code's connection with `program` when the doctor says it needs repair and
// every program it runs for this product that still exists is one of ours: `program`, one of
// `own`, or a file directly in one of `own`. Whether it repaired.
bool repair_at_startup(const std::filesystem::path& program, const std::vector<std::filesystem::path>& own);

}  // namespace qv::desktop
