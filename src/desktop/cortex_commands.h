// The cortex chooser: what the window shows of the open cortex, switching to another folder,
// forgetting a recent one, the cards of the recent cortexes and their graphs (read from each
// cortex's own index, without the host), the folder picker and the vaults Obsidian knows.
#pragma once

#include "desktop/command.h"
#include "desktop/records.h"

namespace qv::desktop {

class AppState;

CortexInfo cortex_info(AppState& state);

namespace commands {
Reply cortex_info(const CommandCall& call);
// Trimmed; "<path> isn't a folder." for no folder; then the cortex's check, its engine client and
// the host's info, each error failing it with nothing changed; then the switch, unless one asked
// for later has applied meanwhile: that one wins, and the reply names the cortex shown.
Reply switch_cortex(const CommandCall& call);
Reply forget_cortex(const CommandCall& call);
Reply cortex_cards(const CommandCall& call);
Reply cortex_graph(const CommandCall& call);
Reply pick_folder(const CommandCall& call);
Reply obsidian_vaults(const CommandCall& call);
}  // namespace commands

}  // namespace qv::desktop
