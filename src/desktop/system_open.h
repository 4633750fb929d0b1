// Handing things to the desktop: web links to the browser, cortex files to the application the
// system associates with them, folders to the file manager, all through xdg-open, started
// without waiting for it. Only http(s) links open, and an executable file or a desktop entry is
// shown in its folder instead of being started, so nothing a note contains can start a program.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "desktop/command.h"

namespace qv::desktop {

// Starts xdg-open with `target`; the start's error text when it cannot be started.
std::expected<void, std::string> open_with_system(std::string_view target);

namespace commands {
// "not a web link: <url>" unless it begins with http:// or https:// (any letter case).
Reply open_url(const CommandCall& call);
// The cortex folder in the file manager.
Reply reveal_cortex(const CommandCall& call);
// The folder that holds a cortex item; "<path> is outside the cortex", "<path> doesn't exist".
Reply reveal_path(const CommandCall& call);
// A cortex file in its default application; "<path> is a note", "invalid path: <path>",
// "<path> doesn't exist".
Reply open_asset(const CommandCall& call);
}  // namespace commands

}  // namespace qv::desktop
