// Filling the argument records from the matched command line.
#include "cli/args.h"

#include <algorithm>
#include <charconv>

namespace qv::args {
namespace {

ParseError fill_error(ErrorKind kind, const std::string& message) { return make_error(kind, message); }

ParseError missing_field(const std::string& id) {
  return fill_error(ErrorKind::missing_required_argument,
                    "the following required argument was not provided: " + id);
}

ParseError missing_subcommand() {
  return fill_error(ErrorKind::missing_subcommand, "a subcommand is required but one was not provided");
}

ParseError unknown_subcommand(const std::string& name) {
  return fill_error(ErrorKind::invalid_subcommand, "the subcommand '" + name + "' wasn't recognized");
}

bool flag(const MatchLevel& level, const std::string& id) { return level.has(id); }

// Absent means the option was not matched, which callers can keep apart from an option given with
// an empty value.
std::optional<std::string> value(const MatchLevel& level, const std::string& id) {
  auto it = level.values.find(id);
  if (it == level.values.end()) return std::nullopt;
  return it->second;
}

std::optional<Path> path_value(const MatchLevel& level, const std::string& id) {
  auto v = value(level, id);
  if (!v) return std::nullopt;
  return Path(*v);
}

// The parser has checked the number against its range, so it reads back whole.
template <typename T>
std::optional<T> number_value(const MatchLevel& level, const std::string& id) {
  auto v = value(level, id);
  if (!v) return std::nullopt;
  T n{};
  std::from_chars(v->data(), v->data() + v->size(), n);
  return n;
}

// Shared by `serve`, `mcp serve` and `hook session-start`. The agent name must be in the matched
// level; without it this refuses, so the default name in ServeArgs is not used on this path.
std::expected<ServeArgs, ParseError> serve_args(const MatchLevel& level) {
  auto agent = value(level, "agent");
  if (!agent) return std::unexpected(missing_field("agent"));
  return ServeArgs{path_value(level, "cortex"), *agent};
}

HostArgs host_args(const MatchLevel& level) {
  return HostArgs{number_value<std::uint64_t>(level, "idle_after"), path_value(level, "cortex")};
}

Json json_args(const MatchLevel& level) { return Json{flag(level, "json")}; }

// Picks the record by the definition's name in `top`. `nested` is null when no second command word
// was matched: `cortex` and `model` accept that, `mcp` and `hook` refuse it, and the rest do not
// look at it.
std::expected<Command, ParseError> fill_command(const MatchLevel& top, const MatchLevel* nested) {
  const std::string& name = top.def->name;
  if (name == "init") {
    return cmd::Init{{path_value(top, "path"), flag(top, "no_connect"), flag(top, "yes")}};
  }
  if (name == "cortex") {
    auto sub = fill_cortex_command(nested);
    if (!sub) return std::unexpected(sub.error());
    return cmd::Cortex{*sub};
  }
  if (name == "status") return cmd::Status{json_args(top)};
  if (name == "usage") {
    // The periods are copied side by side without choosing between them; `days` stays absent when
    // not given.
    return cmd::Usage{{flag(top, "today"), flag(top, "month"), flag(top, "year"),
                       number_value<std::uint32_t>(top, "days"), path_value(top, "cortex"),
                       flag(top, "json")}};
  }
  if (name == "agents") {
    auto state = value(top, "state");
    if (!state) return cmd::Agents{};
    // Only the exact word "on" gives On; whatever else was matched gives Off.
    return cmd::Agents{*state == "on" ? OnOff::On : OnOff::Off};
  }
  if (name == "setup") {
    auto harness = value(top, "harness");
    if (!harness) return std::unexpected(missing_field("harness"));
    return cmd::Setup{{*harness, path_value(top, "cortex"), flag(top, "remove")}};
  }
  if (name == "doctor") return cmd::Doctor{json_args(top)};
  if (name == "install") return cmd::Install{{flag(top, "no_path"), flag(top, "force")}};
  if (name == "update") {
    return cmd::Update{{value(top, "version"), flag(top, "check"), flag(top, "rollback"),
                        flag(top, "force"), flag(top, "json")}};
  }
  if (name == "model") {
    if (!nested) return cmd::Model{};
    if (nested->def->name != "download") return std::unexpected(unknown_subcommand(nested->def->name));
    return cmd::Model{ModelCommand::Download};
  }
  if (name == "mcp" || name == "hook") {
    // Both names share this branch, so each test below checks the outer name as well: `mcp stop`
    // or `hook serve` falls through to the unknown-subcommand refusal.
    if (!nested) return std::unexpected(missing_subcommand());
    const std::string& sub = nested->def->name;
    if (name == "mcp" && sub == "serve") {
      auto serve = serve_args(*nested);
      if (!serve) return std::unexpected(serve.error());
      // `kind` tells which record counts; the other one keeps its defaults.
      return cmd::Mcp{{McpCommand::Kind::Serve, *serve, {}}};
    }
    if (name == "mcp" && sub == "host") return cmd::Mcp{{McpCommand::Kind::Host, {}, host_args(*nested)}};
    if (name == "hook" && sub == "session-start") {
      auto serve = serve_args(*nested);
      if (!serve) return std::unexpected(serve.error());
      return cmd::Hook{{HookCommand::Kind::SessionStart, *serve}};
    }
    if (name == "hook" && sub == "stop") return cmd::Hook{{HookCommand::Kind::Stop, {}}};
    return std::unexpected(unknown_subcommand(sub));
  }
  if (name == "completions") {
    auto shell = value(top, "shell");
    if (!shell) return std::unexpected(missing_field("shell"));
    static const std::pair<const char*, Shell> kShells[] = {{"bash", Shell::bash},
                                                            {"elvish", Shell::elvish},
                                                            {"fish", Shell::fish},
                                                            {"powershell", Shell::powershell},
                                                            {"zsh", Shell::zsh}};
    for (const auto& [word, shell_kind] : kShells) {
      if (*shell == word) return cmd::Completions{shell_kind};
    }
    return std::unexpected(missing_field("shell"));
  }
  if (name == "help") return cmd::Help{};
  if (name == "serve") {
    auto serve = serve_args(top);
    if (!serve) return std::unexpected(serve.error());
    return cmd::Serve{*serve};
  }
  if (name == "host") return cmd::Host{host_args(top)};
  return std::unexpected(unknown_subcommand(name));
}

}  // namespace

std::vector<std::string> rewrite(std::vector<std::string> argv) {
  // Harnesses set up by the earlier server program start it with options only.
  if (argv.size() >= 2) {
    // `first` refers into argv, and the insert below may move the strings, so it must not be read
    // after the insert.
    const std::string& first = argv[1];
    if (first.starts_with("--") && first != "--help" && first != "--version" &&
        !first.starts_with("--version=")) {
      // For example `quillvane --agent x` becomes `quillvane serve --agent x`. With `serve` now in
      // second place, neither rewrite below applies.
      argv.insert(argv.begin() + 1, "serve");
    }
  }
  if (argv.size() >= 3 && (argv[1] == "cortex" || argv[1] == "c") && (argv[2] == "help" || argv[2] == "h")) {
    argv[2] = "--help";
  }
  // `help status` and `help cortex use` show what `status --help` and `cortex use --help` show:
  // the help flag goes after the words that name the command.
  if (argv.size() >= 3 && (argv[1] == "help" || argv[1] == "h") && !argv[2].starts_with('-')) {
    argv.erase(argv.begin() + 1);
    // The search starts after the program name. `help cortex use --json` becomes `cortex use
    // --help --json`; with no dashed word the iterator is the end and the flag is appended. The
    // erase must come first, since it invalidates iterators into argv.
    auto words_end = std::find_if(argv.begin() + 1, argv.end(), [](const std::string& a) { return a.starts_with('-'); });
    argv.insert(words_end, "--help");
  }
  return argv;
}

std::expected<std::optional<CortexCommand>, ParseError> fill_cortex_command(const MatchLevel* nested) {
  // No nested command is a valid result, not a refusal, so `cortex` alone yields a record without
  // a command.
  if (!nested) return std::nullopt;
  const std::string& name = nested->def->name;
  CortexCommand out;
  if (name == "list") {
    out.kind = CortexCommand::Kind::List;
    return out;
  }
  if (name != "use" && name != "new") return std::unexpected(unknown_subcommand(name));
  // The check above leaves just two names, so whatever is not `use` is `new`.
  out.kind = name == "use" ? CortexCommand::Kind::Use : CortexCommand::Kind::New;
  out.path = path_value(*nested, "path");
  out.create = flag(*nested, "create");
  return out;
}

std::expected<Cli, ParseError> parse(std::vector<std::string> argv) {
  // A `serve` the first rewrite put in was not typed: refusals show the usage of the command line
  // as typed.
  const bool typed_serve = argv.size() >= 2 && argv[1] == "serve";
  // rewrite consumes argv, so whether `serve` was typed has to be noted before this call;
  // comparing again afterwards shows whether it arrived at that place through rewriting.
  argv = rewrite(std::move(argv));
  const bool implied_serve = !typed_serve && argv.size() >= 2 && argv[1] == "serve";
  // Kept as a named local so that it outlives the matched levels, whose `def` pointers are read
  // while the command is filled.
  const CommandDef tree = command_tree();
  auto matched = match_command_line(tree, argv, implied_serve ? 1 : 0);
  if (!matched) return std::unexpected(std::move(matched.error()));
  const auto& levels = matched->levels;
  Cli cli;
  // Level 0 is the program, level 1 the command and level 2 its nested command. With level 0 alone
  // nothing was named, and the empty Cli is a success, not an error.
  if (levels.size() < 2) return cli;
  auto command = fill_command(levels[1], levels.size() > 2 ? &levels[2] : nullptr);
  if (!command) return std::unexpected(std::move(command.error()));
  cli.command = std::move(*command);
  return cli;
}

}  // namespace qv::args
