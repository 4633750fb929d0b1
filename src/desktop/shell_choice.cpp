#include "desktop/shell_choice.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "base/unicode.h"

namespace qv::desktop {

namespace {

// The program's file name without its last extension, as the pane shows it.
std::string display_name(const std::string& program) {
  return std::filesystem::path(program).stem().string();
}

TerminalShell shell_of(const std::string& program) {
  return TerminalShell{program, login_args(program), display_name(program)};
}

// The login shell the password database gives this user.
std::optional<std::string> account_shell() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  if (!found->pw_shell || !*found->pw_shell) return std::nullopt;
  return std::string(found->pw_shell);
}

}  // namespace

std::vector<std::string> login_args(const std::string& program) {
  std::string name = display_name(program);
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
  // bash, zsh and fish take the long option; sh (dash on Debian) and ksh only "-l".
  if (name == "bash" || name == "zsh" || name == "fish") return {"--login", "-i"};
  if (name == "sh" || name == "dash" || name == "ksh") return {"-l", "-i"};
  return {};
}

TerminalShell pick_shell(const std::optional<std::string>& saved) {
  if (saved) {
    const std::string chosen(unicode::trim(*saved));
    if (!chosen.empty()) return shell_of(chosen);
  }
  for (const char* variable : {"QUILLVANE_SHELL", "SHELL"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return shell_of(value);
  }
  if (auto shell = account_shell()) return shell_of(*shell);
  return shell_of("/bin/sh");
}

}  // namespace qv::desktop
