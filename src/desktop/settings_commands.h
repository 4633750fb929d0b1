// The settings commands: the settings view (every saved value with its default, where the
// Anthropic key comes from, whether Claude Code is found, whether answers are on; never the key
// itself) and the commands that change the settings and answer the new view.
#pragma once

#include "desktop/command.h"
#include "desktop/records.h"

namespace qv::desktop {

SettingsView settings_view(AppState& state);

namespace commands {
Reply settings(const CommandCall& call);
Reply save_settings(const CommandCall& call);
Reply save_user_name(const CommandCall& call);
Reply save_anthropic_key(const CommandCall& call);
}  // namespace commands

}  // namespace qv::desktop
