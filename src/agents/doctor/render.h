// The doctor report as the `doctor` command prints it on a terminal: one labelled row per fact,
// then each problem with its fix. Colour changes only the styling, never the words or layout.
#pragma once

#include <string>

#include "agents/doctor/report.h"
#include "agents/harness/summary.h"

namespace qv::doctor {

// The text, ending with the last row's or the last fix's line feed. Never fails.
std::string render(const Report& report, bool colour, const lib::Painter& paint);

}  // namespace qv::doctor
