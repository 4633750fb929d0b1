// The records every command reads its options from, and `args::parse`, which fills them from
// the command line. No command looks at the raw command line again.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/parser.h"

namespace qv::args {

using Path = std::filesystem::path;

struct InitArgs {
  std::optional<Path> path;
  bool no_connect = false;
  bool yes = false;
};

struct UsageArgs {
  bool today = false;
  bool month = false;
  bool year = false;
  std::optional<std::uint32_t> days;  // 1 to 366
  std::optional<Path> cortex;
  bool json = false;
};

struct SetupArgs {
  std::string harness;  // as typed; the setup command decides which harness it names
  std::optional<Path> cortex;
  bool remove = false;
};

struct InstallArgs {
  bool no_path = false;
  bool force = false;
};

struct UpdateArgs {
  std::optional<std::string> version;
  bool check = false;
  bool rollback = false;
  bool force = false;
  bool json = false;
};

struct Json {
  bool json = false;
};

struct ServeArgs {
  std::optional<Path> cortex;
  std::string agent = "agent";
};

struct HostArgs {
  std::optional<std::uint64_t> idle_after;  // seconds; the host applies its own fallback
  std::optional<Path> cortex;               // opened at the start
};

enum class OnOff { On, Off };
enum class Shell { bash, elvish, fish, powershell, zsh };

struct CortexCommand {
  enum class Kind { List, Use, New };
  Kind kind = Kind::List;
  std::optional<Path> path;  // Use and New
  bool create = false;       // Use and New
};

enum class ModelCommand { Download };

struct McpCommand {
  enum class Kind { Serve, Host };
  Kind kind = Kind::Serve;
  ServeArgs serve;  // Serve
  HostArgs host;    // Host
};

struct HookCommand {
  enum class Kind { SessionStart, Stop };
  Kind kind = Kind::Stop;
  ServeArgs session_start;  // SessionStart
};

namespace cmd {
struct Init { InitArgs args; };
struct Cortex { std::optional<CortexCommand> command; };
struct Status { Json args; };
struct Usage { UsageArgs args; };
struct Agents { std::optional<OnOff> state; };
struct Setup { SetupArgs args; };
struct Doctor { Json args; };
struct Install { InstallArgs args; };
struct Update { UpdateArgs args; };
struct Model { std::optional<ModelCommand> command; };
struct Mcp { McpCommand command; };
struct Hook { HookCommand command; };
struct Completions { Shell shell = Shell::bash; };
struct Help {};
struct Serve { ServeArgs args; };
struct Host { HostArgs args; };
}  // namespace cmd

// One variant per top-level command, in the order of the tree.
using Command = std::variant<cmd::Init, cmd::Cortex, cmd::Status, cmd::Usage, cmd::Agents,
                             cmd::Setup, cmd::Doctor, cmd::Install, cmd::Update, cmd::Model,
                             cmd::Mcp, cmd::Hook, cmd::Completions, cmd::Help, cmd::Serve,
                             cmd::Host>;

struct Cli {
  // The version and help flags are acted on by the parser, so a Cli never carries them.
  std::optional<Command> command;  // absent: the command line names none
};

// Rewrites the command-line forms below, matches against the tree and fills the records.
// `argv` holds the program name first. The error is a help or version request or a refusal,
// with the text to print.
std::expected<Cli, ParseError> parse(std::vector<std::string> argv);

// The rewrites alone: options first run the hidden `serve`; `cortex help` asks for help;
// `help <command>` asks for that command's help.
std::vector<std::string> rewrite(std::vector<std::string> argv);

// Fills the `cortex` command's nested record from its matched level and the one below it
// (nullptr when no nested command was given).
std::expected<std::optional<CortexCommand>, ParseError> fill_cortex_command(const MatchLevel* nested);

}  // namespace qv::args
