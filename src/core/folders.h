// The program's own folders (configuration, data, sessions, home, default cortex) and the folder
// layout of a cortex on disk. On Linux the configuration and data folders follow the XDG base
// directories; QUILLVANE_CONFIG_DIR and QUILLVANE_DATA_DIR win over them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qv::core {

// QUILLVANE_CONFIG_DIR when set (even empty), else ${XDG_CONFIG_HOME:-~/.config}/app.quillvane.desktop;
// nothing when neither that variable nor a home folder exists. Creates nothing.
std::optional<std::filesystem::path> config_dir();
// QUILLVANE_DATA_DIR when set and not empty, else ${XDG_DATA_HOME:-~/.local/share}/app.quillvane.desktop;
// nothing when that folder is not absolute (a relative QUILLVANE_DATA_DIR or HOME). Every program
// resolves it here, so that the host a program starts finds the folder its starter looks in.
std::optional<std::filesystem::path> data_dir();

// The value of an environment variable in some environment; none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
// The same two folders as a program finds them in the environment `env` (HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, QUILLVANE_CONFIG_DIR, QUILLVANE_DATA_DIR): what another process, started with
// other variables, will use.
std::optional<std::filesystem::path> config_dir_in(const EnvLookup& env);
std::optional<std::filesystem::path> data_dir_in(const EnvLookup& env);
// The data folder's "run" folder, where agent sessions leave their presence files.
std::optional<std::filesystem::path> run_dir();

// HOME when set and not empty, else the password database's entry of the current user; else
// Io not-found "no home folder: set HOME (USERPROFILE on Windows)".
Result<std::filesystem::path> home_dir();
// '~', '~/x' (and '~\x') with the home folder in place of "~"; any other path unchanged.
Result<std::filesystem::path> expand_home(const std::filesystem::path& path);
// expand_home(QUILLVANE_CORTEX) when that is set, else ~/Quillvane.
Result<std::filesystem::path> default_cortex();

// The canonical absolute path (links, '.' and '..' resolved); Io when the path does not exist.
Result<std::filesystem::path> display_path(const std::filesystem::path& path);

// Refuses a cortex folder whose path is not UTF-8: the path travels as text (request headers,
// JSON, the serving line), and bytes replaced on the way would name another folder. The error is
// InvalidPath with the path (its stray bytes written \xNN) and what to do about it.
Status check_cortex_path(const std::filesystem::path& path);

// Creates the cortex folder and its managed folders memory, decisions, facts, assets and
// .quillvane; returns the canonical root. Folders that exist already are fine. A path that is
// not UTF-8 is refused first (check_cortex_path).
Result<std::filesystem::path> init_cortex(const std::filesystem::path& path);
// The cortex's private folder: root/.quillvane.
std::filesystem::path state_dir(const std::filesystem::path& root);

// Creates `path` and its missing parents with mode 0700 (folders that exist keep their mode);
// for the folders that hold tokens, presence files and logs.
Status make_private_dir(const std::filesystem::path& path);
// The data and configuration folders, created 0700 when missing, for callers that write there.
Result<std::filesystem::path> ensure_data_dir();
Result<std::filesystem::path> ensure_config_dir();

}  // namespace qv::core
