#include "desktop/shell_choice.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qv::desktop {

namespace {

TerminalShell shell_of(const std::string& program) {
  return TerminalShell{program, {}, std::filesystem::path(program).filename().string()};
}

}  // namespace

TerminalShell pick_shell(const std::optional<std::string>& saved) {
  if (saved && !saved->empty()) return shell_of(*saved);
  for (const char* variable : {"QUILLVANE_SHELL", "SHELL"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return shell_of(value);
  }
  std::error_code ec;
  return shell_of(std::filesystem::exists("/bin/bash", ec) ? "/bin/bash" : "/bin/sh");
}

}  // namespace qv::desktop
