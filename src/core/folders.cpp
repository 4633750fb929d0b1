#include "core/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "core/note/path_text.h"

namespace qv::core {
namespace fs = std::filesystem;

namespace {

constexpr const char* kAppFolder = "app.quillvane.desktop";
constexpr const char* kNoHome = "no home folder: set HOME (USERPROFILE on Windows)";

std::optional<std::string> process_env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// HOME when set and not empty, else the password database's entry of the current user.
std::optional<fs::path> home_in(const EnvLookup& lookup) {
  if (auto home = lookup("HOME"); home && !home->empty()) return fs::path(*home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw{};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

// One of the program's folders: the override variable, else the XDG base folder (an empty or
// relative value does not count, as the XDG rules say), else its default below the home folder.
std::optional<fs::path> app_folder(const EnvLookup& lookup, std::string_view override_var, std::string_view xdg_var,
                                   const char* home_default) {
  if (auto v = lookup(override_var)) return fs::path(*v);
  if (auto xdg = lookup(xdg_var); xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg) / kAppFolder;
  auto home = home_in(lookup);
  if (!home) return std::nullopt;
  return *home / home_default / kAppFolder;
}

CoreError io_error(const std::error_code& ec, std::string_view context = {}) {
  return CoreError::io(IoError::from_errno(ec.value(), context));
}

}  // namespace

std::optional<fs::path> config_dir_in(const EnvLookup& env) {
  return app_folder(env, "QUILLVANE_CONFIG_DIR", "XDG_CONFIG_HOME", ".config");
}

std::optional<fs::path> data_dir_in(const EnvLookup& env) {
  // An empty override is a variable someone meant to clear, not a folder; and a relative folder
  // would put server.json, the sessions and their clean-up wherever a program happened to start,
  // so that two programs of one user would not find each other.
  const EnvLookup set = [&](std::string_view name) -> std::optional<std::string> {
    auto value = env(name);
    if (name == "QUILLVANE_DATA_DIR" && value && value->empty()) return std::nullopt;
    return value;
  };
  auto folder = app_folder(set, "QUILLVANE_DATA_DIR", "XDG_DATA_HOME", ".local/share");
  if (!folder || !folder->is_absolute()) return std::nullopt;
  return folder;
}

std::optional<fs::path> config_dir() { return config_dir_in(process_env); }

std::optional<fs::path> data_dir() { return data_dir_in(process_env); }

std::optional<fs::path> run_dir() {
  auto data = data_dir();
  if (!data) return std::nullopt;
  return *data / "run";
}

Result<fs::path> home_dir() {
  if (auto home = home_in(process_env)) return *home;
  return fail(CoreError::io(IoKind::not_found, kNoHome));
}

Result<fs::path> expand_home(const fs::path& path) {
  const std::string& text = path.native();
  if (text != "~" && !text.starts_with("~/") && !text.starts_with("~\\")) return path;
  auto home = QV_TRY(home_dir());
  std::string_view rest = std::string_view(text).substr(1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  return rest.empty() ? home : home / rest;
}

Result<fs::path> default_cortex() {
  if (auto v = process_env("QUILLVANE_CORTEX")) return expand_home(*v);
  return QV_TRY(home_dir()) / "Quillvane";
}

Result<fs::path> display_path(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return fail(io_error(ec));
  return canonical;
}

Status check_cortex_path(const fs::path& path) {
  if (utf8::valid(path.native())) return {};
  return fail(CoreError::invalid_path(escaped_utf8(path.native()) +
                                      " is not valid UTF-8; rename the folder to use it as a cortex"));
}

Result<fs::path> init_cortex(const fs::path& path) {
  QV_TRY_VOID(check_cortex_path(path));
  // A failure names the folder, so that a cortex on a read-only disk says where it can't write.
  const auto create = [](const fs::path& folder) -> Status {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(io_error(ec, "couldn't create " + folder.string()));
    return {};
  };
  QV_TRY_VOID(create(path));
  auto root = QV_TRY(display_path(path));
  for (const char* sub : {"memory", "decisions", "facts", "assets", ".quillvane"}) QV_TRY_VOID(create(root / sub));
  return root;
}

fs::path state_dir(const fs::path& root) { return root / ".quillvane"; }

Status make_private_dir(const fs::path& path) {
  // Walk down from the first missing ancestor so that every folder we make is 0700 from birth.
  std::vector<fs::path> missing;
  for (fs::path p = path; !p.empty(); p = p.parent_path()) {
    std::error_code ec;
    if (fs::exists(p, ec)) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return fail(CoreError::io(IoError::last()));
  }
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return fail(CoreError::io(IoError::from_errno(ENOTDIR)));
  return {};
}

namespace {

Result<fs::path> ensure(std::optional<fs::path> dir) {
  if (!dir) return fail(CoreError::io(IoKind::not_found, kNoHome));
  QV_TRY_VOID(make_private_dir(*dir));
  return *dir;
}

}  // namespace

Result<fs::path> ensure_data_dir() { return ensure(data_dir()); }
Result<fs::path> ensure_config_dir() { return ensure(config_dir()); }

}  // namespace qv::core
