// The front-end's typed bindings, written as TypeScript from the command table: one member of
// `commands` per typed command, in the table's order, and one type per exported record. The
// file is checked in (app/web/src/bridge/bindings.ts); a test fails when it no longer matches.
#pragma once

#include <string>
#include <vector>

#include "desktop/command_table.h"
#include "desktop/type_export.h"

namespace qv::desktop {

std::string typescript_bindings(const std::vector<Command>& table, const ExportTypes& types);

// The bindings of this build's command table.
std::string current_bindings();

}  // namespace qv::desktop
