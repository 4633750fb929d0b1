// The command tree of `quillvane`: names, aliases, hidden marks, arguments and help texts.
#include "cli/command_tree.h"

#include <utility>

namespace qv::args {

// Builds the whole command line as plain nested values and looks up words in it one level at a
// time. Small makers fill in the common fields of an argument or command, one builder per larger
// command sets what is special to it, and command_tree() puts the results together in listing
// order. The lookup compares exact spellings and ignores the hidden mark, so hidden commands still
// match. The pointer it returns points into the tree, which must outlive it and keep its
// subcommand lists unchanged.
const CommandDef* CommandDef::find_subcommand(const std::string& word) const {
  for (const auto& sub : subcommands) {
    if (sub.name == word) return &sub;
    for (const auto& alias : sub.visible_aliases) {
      if (alias == word) return &sub;
    }
  }
  return nullptr;
}

namespace {

// The kind stays at its default, ValueKind::flag, so the argument takes no value. The version and
// help flags start here too and have their kind replaced afterwards.
ArgDef flag(std::string id, std::string long_name, std::string help, char short_name = 0) {
  ArgDef a;
  a.id = std::move(id);
  a.long_name = std::move(long_name);
  a.short_name = short_name;
  a.help = std::move(help);
  return a;
}

// Range, default, short name and overrides keep the defaults of ArgDef; a caller that needs them
// sets them on the result, as usage_command does for --days.
ArgDef option(std::string id, std::string long_name, std::string value_name, ValueKind kind,
              std::string help) {
  ArgDef a;
  a.id = std::move(id);
  a.long_name = std::move(long_name);
  a.value_name = std::move(value_name);
  a.kind = kind;
  a.help = std::move(help);
  return a;
}

// Sets neither a long nor a short name, which is exactly what ArgDef::positional() tests; giving
// the result either one would turn it into an option. It is optional until the caller sets
// `required`.
ArgDef positional(std::string id, std::string value_name, ValueKind kind, std::string help = {}) {
  ArgDef a;
  a.id = std::move(id);
  a.value_name = std::move(value_name);
  a.kind = kind;
  a.help = std::move(help);
  return a;
}

CommandDef command(std::string name, std::string about, std::vector<ArgDef> args = {},
                   std::string long_paragraphs = {}) {
  CommandDef c;
  c.name = std::move(name);
  c.about = std::move(about);
  c.args = std::move(args);
  // A long help begins with the about line; commands without paragraphs of their own show the
  // about alone.
  if (!long_paragraphs.empty()) c.long_about = c.about + "\n\n" + long_paragraphs;
  return c;
}

// Shared by status and doctor; usage and update declare their own --json because their help texts
// differ.
ArgDef json_flag() { return flag("json", "json", "The same, as JSON"); }

// Shared by `mcp serve`, `hook session-start` and the hidden top-level `serve`, so a change here
// reaches all three.
std::vector<ArgDef> serve_args() {
  auto client = option("agent", "client", "NAME", ValueKind::text,
                       "Who is asking, recorded as agent:<NAME> on what it writes");
  // The value is stored under the id `agent` but shown as --client; --agent is accepted as a
  // second spelling that completions don't offer. Without either, the name is the default below,
  // also \"agent\".
  client.hidden_long_aliases = {"agent"};
  client.default_value = "agent";
  return {option("cortex", "cortex", "PATH", ValueKind::path,
                 "Serve this cortex instead of the one agents use"),
          std::move(client)};
}

// Shared by `mcp host` and the hidden top-level `host`. The 600 stands only in the help text:
// default_value is left empty, so the tree itself supplies no number. The long help of `mcp host`
// gives the same time as ten minutes, so the two texts must change together.
std::vector<ArgDef> host_args() {
  return {option("idle_after", "idle-after", "SECONDS", ValueKind::number,
                 "Leave after this many seconds with nobody using it [default: 600]"),
          option("cortex", "cortex", "PATH", ValueKind::path,
                 "Open this cortex at the start, before a session asks for it")};
}

// Nothing here is required, so `quillvane init` alone is a complete command. The default folder is
// named only in the help texts; the path argument has no default_value, so leaving it out stays
// distinguishable from typing that folder.
CommandDef init_command() {
  auto yes = flag("yes", "yes", "Take the defaults without asking", 'y');
  return command(
      "init", "Make a cortex for agents and connect your AI harnesses",
      {positional("path", "PATH", ValueKind::path,
                  "The cortex's folder [default: ~/Quillvane, or QUILLVANE_CORTEX]"),
       flag("no_connect", "no-connect", "Connect no harness"), std::move(yes)},
      "Gets agents a memory in one step: makes <PATH> (default ~/Quillvane, or QUILLVANE_CORTEX) "
      "a cortex, with memory/, decisions/ and facts/, makes it the cortex agents use, turns "
      "agents on, and connects the AI harnesses on this computer to it (Claude Code, Codex, "
      "Cursor, Gemini CLI). A folder of notes you already have works too: nothing in it changes. "
      "In a terminal, init alone asks: this folder or another one; which harnesses to connect; "
      "whether to install the skills and the hooks; and whether to download the search and "
      "dictation models.");
}

CommandDef cortex_command() {
  auto cortex = command(
      "cortex", "The cortex agents use", {},
      "Agent sessions read the cortex when they start: sessions already running keep theirs, new "
      "ones get the one chosen here. The app shows the same choice. In a terminal, use without a "
      "path picks a cortex with the arrow keys, and new asks for a folder. use <PATH> --create is "
      "the same as new <PATH>.");
  cortex.visible_aliases = {"c"};
  // `quillvane cortex` without a subcommand is accepted; with Subcommands::required, as for mcp,
  // it would not be.
  cortex.rule = Subcommands::optional;
  auto list = command("list", "The cortexes on this computer");
  list.visible_aliases = {"ls"};
  // `new` takes --create as well, so someone who carries the flag over from `use` is not refused.
  // It is hidden because it changes nothing there.
  auto hidden_create = flag("create", "create", "Always so for new");
  hidden_create.hidden = true;
  // Neither path is marked required: the long help above promises that `use` without one opens a
  // picker and `new` without one asks, and a required argument would rule both out.
  cortex.subcommands = {
      std::move(list),
      command("use", "Make <PATH> the cortex agents use",
              {positional("path", "PATH", ValueKind::path),
               flag("create", "create", "Make it a cortex, and the folder first if it's missing")}),
      command("new", "Make a new cortex at <PATH>, and use it",
              {positional("path", "PATH", ValueKind::path), std::move(hidden_create)}),
  };
  return cortex;
}

CommandDef usage_command() {
  // Each period flag has the same word as id and long name. `others` must name every other period:
  // today, month, year and days each list the remaining three, so the relation holds in both
  // directions. A fifth period would have to be added to all four lists as well.
  auto period = [](std::string id, std::string help, std::vector<std::string> others) {
    auto a = flag(id, id, std::move(help));
    a.overrides = std::move(others);
    return a;
  };
  auto days = option("days", "days", "N", ValueKind::number, "The last <N> days, today included");
  days.short_name = 'd';
  // Today counts as one of the days, so 1 means today alone. Both ends are included: 366 is
  // accepted, while 0 and 367 are out of range.
  days.min = 1;
  days.max = 366;
  days.overrides = {"today", "month", "year"};
  return command(
      "usage", "How agents use the cortex: calls by day, agent, tool",
      {period("today", "Today", {"month", "year", "days"}),
       period("month", "This month (the default)", {"today", "year", "days"}),
       period("year", "This year", {"today", "month", "days"}), std::move(days),
       option("cortex", "cortex", "PATH", ValueKind::path,
              "Read this cortex instead of the one agents use"),
       flag("json", "json", "The report as JSON")},
      "How agents use a cortex in a period: this month unless another is given (today or this "
      "year, or the last <N> days). The period is drawn as a heatmap, then come its calls, active "
      "days, streaks, busiest day and hour, and the calls by each agent and to each tool. It reads "
      "the cortex agents use unless --cortex names another. Quillvane logs when, which agent and "
      "which tool, never what was asked or written.");
}

CommandDef agents_command() {
  // Left optional because `quillvane agents` alone reports the current state. A choice must match
  // exactly, so `on` is accepted and `ON` is not.
  auto state = positional("state", "STATE", ValueKind::choice);
  state.choices = {"on", "off"};
  return command(
      "agents", "Whether agents get a memory", {std::move(state)},
      "Off takes Quillvane out of every AI harness (its memory tools, hooks and skills), and a "
      "server started anyway serves no tools; on connects the harnesses on this computer again, "
      "to the cortex agents use. The same switch as in the app. With neither, says which it is.");
}

CommandDef setup_command() {
  // The kind is text, not choice, so the tree accepts any word here, and the completions, which
  // offer only declared choices, don't suggest the four names. The names appear in two help texts
  // in this function; a new harness has to be added to both.
  auto harness =
      positional("harness", "HARNESS", ValueKind::text, "claude-code, codex, cursor or gemini");
  harness.required = true;
  return command(
      "setup", "Connect one harness (claude-code, codex, cursor, gemini)",
      {std::move(harness),
       option("cortex", "cortex", "PATH", ValueKind::path,
              "Make this the cortex agents use, and turn agents on"),
       flag("remove", "remove",
            "Take Quillvane out of this harness (quillvane agents off takes it out of every "
            "one)")},
      "Connects one AI harness, in every project, to the cortex agents use: the memory tools (the "
      "MCP server, `quillvane mcp serve`, which reads the cortex agents use when a session "
      "starts), the hooks (the briefing at session start, and where the harness allows it a "
      "reminder to save), and the /quillvane-save and quillvane-search skills in ~/.agents/skills. "
      "quillvane init connects several at once. Run it again to repair a connection an older "
      "version made.");
}

CommandDef update_command() {
  // The positional shares the id `version` with the top-level --version flag. That flag is not
  // global, so the two don't meet on one command; making it global would put two arguments with
  // the same id on `update`. None of the flags overrides another, so the tree lets combinations
  // such as --check --force through.
  return command(
      "update", "Install the latest quillvane, or see if there is one",
      {positional("version", "VERSION", ValueKind::text,
                  "The version to install, like 0.9.1 [default: the latest]"),
       flag("check", "check", "Only say whether a newer version exists"),
       flag("rollback", "rollback", "Put back the version the last update replaced"),
       flag("force", "force",
            "Install even when the desktop app looks after this quillvane, or the version asked "
            "for is this one or older"),
       flag("json", "json", "With --check, the answer as JSON")},
      "Installs the latest quillvane, or the version given, in place of this one: downloaded from "
      "dl.quillvane.app, checked against the release's checksums.txt, and installed as quillvane "
      "install does. Agent sessions that are open keep the version they started with; new ones "
      "use the new one.\n\n"
      "quillvane never updates by itself. The engine asks which version is the latest at most "
      "once a day, and status and doctor mention a newer one; QUILLVANE_NO_UPDATE_CHECK=1 turns "
      "that off.");
}

CommandDef mcp_command() {
  auto mcp = command(
      "mcp", "The MCP server agents run, and the engine behind it", {},
      "serve is the MCP server agents run, over stdio. It serves the cortex agents use, or the "
      "one given with --cortex, and records what it writes as agent:<NAME>. host is the engine "
      "every session and the desktop app use; serve and the app start it when it's needed.");
  // `mcp` does nothing by itself, so one of the two subcommands must follow.
  mcp.rule = Subcommands::required;
  mcp.subcommands = {
      command("serve", "The MCP server agents run (stdio)", serve_args()),
      command("host", "The engine every session and the app use", host_args(),
              "Runs Quillvane's engine in the background: the server every agent session and the "
              "desktop app use, so there is one engine and one model. `serve` and the app start "
              "it when it's needed, so you rarely run it yourself. It leaves when a newer version "
              "takes over, or after ten minutes with nobody using it."),
  };
  return mcp;
}

CommandDef hook_command() {
  // No long paragraphs are passed, so long_about stays empty and the about line stands in for it.
  auto hook = command("hook", "Run by the hooks setup installs");
  hook.rule = Subcommands::required;
  // `session-start` takes the same options as the server, so a hook can name the same client and
  // cortex; `stop` has no arguments of its own.
  hook.subcommands = {
      command("session-start", "The briefing, printed in the shape the client reads", serve_args()),
      command("stop", "The reminder to save, after Claude Code's turns (reads stdin)"),
  };
  return hook;
}

CommandDef completions_command() {
  auto shell = positional("shell", "SHELL", ValueKind::choice);
  // These words need to match the shells that completion_script() can write; a new shell needs an
  // entry here and a case there.
  shell.choices = {"bash", "elvish", "fish", "powershell", "zsh"};
  shell.required = true;
  return command("completions", "Print a completion script for your shell", {std::move(shell)},
                 "For example, in bash: quillvane completions bash > "
                 "~/.local/share/bash-completion/completions/quillvane; in PowerShell: quillvane "
                 "completions powershell | Out-String | Invoke-Expression");
}

CommandDef model_command() {
  auto model = command(
      "model", "The search model, or download it now", {},
      "Says whether the search model (EmbeddingGemma-300M, about 220 MB) is on this computer. "
      "download fetches it now, rather than when the engine first needs it; until then search "
      "uses keywords. QUILLVANE_MODEL_DIR says where models go, and QUILLVANE_EMBEDDINGS=off "
      "turns semantic search off.");
  // Without a subcommand, `quillvane model` says whether the model is present, so `download` must
  // stay optional.
  model.rule = Subcommands::optional;
  model.subcommands = {command("download", "Download the search model now")};
  return model;
}

}  // namespace

// Builds the tree by value on every call. Anything that keeps pointers into it, such as a
// CommandPath, is valid only while the caller keeps that tree alive.
CommandDef command_tree() {
  CommandDef top;
  top.name = "quillvane";
  top.about = "Quillvane from the command line, and the MCP server agents run";
  // Written out in full instead of going through command(), because its first line ends in a full
  // stop that the about line doesn't have.
  top.long_about =
      "Quillvane from the command line, and the MCP server agents run.\n\n"
      "With no command, it shows each cortex, what it holds and the sessions using it.";
  top.after_help = "`quillvane <command> -h` says more.";
  // Allows a bare `quillvane`, which shows the same as `quillvane status`.
  top.rule = Subcommands::optional;

  auto version = flag("version", "version", "Print the version", 'v');
  version.kind = ValueKind::version;
  // -V works like -v but stays out of the completions, which read only the main short name.
  version.hidden_short_aliases = {'V'};
  auto help = flag("help", "help", "Print help", 'h');
  help.kind = ValueKind::help;
  // The only global argument in the tree: declared once here, it is offered on every subcommand,
  // so no builder adds a help flag of its own.
  help.global = true;
  top.args = {std::move(version), std::move(help)};

  auto status = command(
      "status", "The same as with no command", {json_flag()},
      "Whether agents are on, and each cortex on this computer: what it holds in memory/, "
      "decisions/ and facts/, the facts due for a recheck, when a note last changed, and the "
      "sessions using it now. The counts are from each cortex's index, as of when Quillvane last "
      "opened it.");
  auto doctor = command("doctor", "What's connected, to which cortex, what runs", {json_flag()},
                        "Shows which cortex agents use, what each AI harness has of Quillvane, "
                        "which quillvane they run, the servers running now, and what to fix.");
  auto install = command(
      "install", "Install this quillvane where it stays, on PATH",
      {flag("no_path", "no-path", "Leave PATH as it is"),
       flag("force", "force", "Install this one even when a newer one is installed")},
      "Copies this quillvane to Quillvane's own folder, where it stays put across updates, with "
      "qil beside it, and puts that folder on your PATH. Run it once after downloading quillvane "
      "on its own; the desktop app does the same with the quillvane it ships. A newer quillvane "
      "that's already installed is kept, unless --force.\n\n"
      "Then make a cortex and connect your agents: quillvane init");
  auto help_command = command("help", "This list");
  help_command.visible_aliases = {"h"};
  // `help status` is read as `status --help` before matching (args::rewrite); this names it in
  // the usage line and the completions.
  help_command.args = {positional("command", "COMMAND", ValueKind::text, "Say more about this command instead")};
  auto serve = command("serve", "`mcp serve`, as it ran when it was `quillvane-mcp`", serve_args());
  // Hidden keeps the old spelling out of the completions while find_subcommand still matches it,
  // so existing setups that run `quillvane serve` go on working.
  serve.hidden = true;
  auto host = command("host", "`mcp host`, as it ran when it was `quillvane-mcp`", host_args());
  host.hidden = true;

  // The order of these calls is the order of the listing. Each command is moved in, so the locals
  // above must not be read after their line; an initializer list would copy every subtree instead.
  top.subcommands.push_back(init_command());
  top.subcommands.push_back(cortex_command());
  top.subcommands.push_back(std::move(status));
  top.subcommands.push_back(usage_command());
  top.subcommands.push_back(agents_command());
  top.subcommands.push_back(setup_command());
  top.subcommands.push_back(std::move(doctor));
  top.subcommands.push_back(std::move(install));
  top.subcommands.push_back(update_command());
  top.subcommands.push_back(model_command());
  top.subcommands.push_back(mcp_command());
  top.subcommands.push_back(hook_command());
  top.subcommands.push_back(completions_command());
  top.subcommands.push_back(std::move(help_command));
  top.subcommands.push_back(std::move(serve));
  top.subcommands.push_back(std::move(host));
  return top;
}

}  // namespace qv::args
