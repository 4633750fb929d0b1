// The command tree of `quillvane`: the one declarative description of its command line. The
// parser matches against it, the help pages and usage lines are rendered from it, and the
// completion scripts are generated from it, so a command or option is added in one place.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qv::args {

enum class ValueKind {
  flag,     // no value; true when present
  path,     // any non-empty operating-system string
  text,     // valid UTF-8, may be empty
  number,   // decimal whole number (optional leading "+") within [min, max]
  choice,   // exactly one of `choices`
  help,     // prints the long help of the command it is given to
  version,  // prints "quillvane 0.9.1"
};

struct ArgDef {
  std::string id;         // the record field it fills
  std::string long_name;  // without the dashes; empty for none
  char short_name = 0;    // 0 for none; with no long name either the argument is positional
  std::vector<std::string> hidden_long_aliases;
  std::vector<char> hidden_short_aliases;
  std::string value_name;  // shown as <N>, [PATH], <HARNESS>
  ValueKind kind = ValueKind::flag;
  std::uint64_t min = 0;
  std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::string> choices;
  std::string default_value;  // empty for none
  bool required = false;
  bool hidden = false;
  bool global = false;  // offered on every subcommand too
  std::vector<std::string> overrides;
  std::string help;

  bool positional() const { return long_name.empty() && short_name == 0; }
  bool takes_value() const {
    return kind != ValueKind::flag && kind != ValueKind::help && kind != ValueKind::version;
  }
};

enum class Subcommands { none, optional, required };

struct CommandDef {
  std::string name;
  std::vector<std::string> visible_aliases;
  bool hidden = false;
  std::string about;
  std::string long_about;  // empty: the about stands in for it
  std::string after_help;
  Subcommands rule = Subcommands::none;
  std::vector<ArgDef> args;
  std::vector<CommandDef> subcommands;

  // The subcommand named `word` by its name or an alias; nullptr for none.
  const CommandDef* find_subcommand(const std::string& word) const;
};

inline constexpr const char* kVersion = "0.9.1";

// A fresh tree with every command in listing order. Holds no state and cannot fail.
CommandDef command_tree();

}  // namespace qv::args
