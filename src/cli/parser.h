// Matching a command line against the command tree. Knows nothing of the records the commands
// take: it yields, per command level, the values given by argument identifier, or the error
// (or help/version request) with the exact text to print.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "cli/command_tree.h"
#include "cli/help.h"

namespace qv::args {

enum class ErrorKind {
  display_help,
  display_version,
  display_help_on_missing_subcommand,
  unknown_argument,
  invalid_subcommand,
  invalid_value,
  value_required,
  missing_required_argument,
  missing_subcommand,
  too_many_values,
  invalid_utf8,
};

struct ParseError {
  ErrorKind kind;
  std::string text;  // printed unchanged; ends with a line break

  // Help and version requests go to standard output and succeed; errors go to standard error
  // and fail with status 1.
  bool is_request() const {
    return kind == ErrorKind::display_help || kind == ErrorKind::display_version;
  }
};

// One matched command: the values of its arguments by identifier. A flag that was given holds
// "true"; a value argument holds its last occurrence, or its default.
struct MatchLevel {
  const CommandDef* def = nullptr;
  std::map<std::string, std::string> values;

  bool has(const std::string& id) const { return values.contains(id); }
};

struct Matches {
  std::vector<MatchLevel> levels;  // the top command first, then each nested command
};

// Matches `argv` (the program name first, then the arguments) against `tree`, which must
// outlive the result. Help and version flags are acted on where they are met. `implied` is the
// position of a command word that was put in rather than typed (0: none): refusals met under
// that command show the usage of the command above it.
std::expected<Matches, ParseError> match_command_line(const CommandDef& tree,
                                                      const std::vector<std::string>& argv,
                                                      std::size_t implied = 0);

// A parser error in the common layout: "error: " and the message, then the tip and usage when
// given, then the pointer to --help.
ParseError make_error(ErrorKind kind, const std::string& message, const std::string& tip = {},
                      const std::string& usage = {});

}  // namespace qv::args
