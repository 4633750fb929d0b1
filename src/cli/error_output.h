// What a failed command writes to standard error: the `Failure` of base/failure.h (a message for
// the user and the chain of causes behind it) printed as "Error: " and the message, then
// "Caused by:" and the causes, as `main::entry` does; and a command's outcome.
#pragma once

#include <expected>
#include <string>

#include "base/failure.h"

namespace qv::cli {

using qv::Failure;
using qv::failure;

using Outcome = std::expected<void, Failure>;

// "Error: message\n", then, with causes, a blank line, "Caused by:" and one line per cause: a
// single cause indented by four spaces, several numbered from 0 in a field of five.
std::string render_failure(const Failure& f);

// Ends the process at once with the command's outcome (its failure printed as entry prints it),
// without running destructors: for a command whose calls still run on threads that no one will
// wait for.
[[noreturn]] void exit_now(const Outcome& outcome);

}  // namespace qv::cli
