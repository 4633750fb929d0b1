// `quillvane usage`: how agents used a cortex over a period (this month unless --today, --year
// or --days N), as a text report laid out for the terminal's width or, with --json, as the
// report record.
#pragma once

#include "cli/args.h"
#include "cli/error_output.h"
#include "cli/usage_text.h"

namespace qv::usage {

cli::Outcome usage_command(const args::UsageArgs& args);

// The period the options choose: --today, else --year, else --days, else this month.
UsagePeriod choose_period(const args::UsageArgs& args);

}  // namespace qv::usage
