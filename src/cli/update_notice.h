// The notice of a newer release that `status` and `doctor` print after their text reports,
// from the record of the release check (update-check.json in the data folder).
#pragma once

#include <optional>
#include <string>

#include "cli/error_output.h"

namespace qv::cli {

// "quillvane 0.9.2 is available (this is 0.9.1): run quillvane update" (yellow when `colour`),
// or none when no newer release is known, the check is off or the desktop app looks after
// updates.
std::optional<std::string> update_notice(bool colour);

// An empty line and the notice on standard output, when there is one.
Outcome print_update_notice(bool colour);

}  // namespace qv::cli
