/*
 * Checks the command line parser, from raw words to filled records. rewrite reshapes the words
 * first, so that leading options run serve and a request for help on a command becomes --help;
 * parse then returns a command or an error with a kind and a full text. Requests for help or the
 * version also come back as errors, with kinds of their own. Lines that should succeed go through
 * the parsed helper, and a table pins the texts of the others.
 */
#include "cli/args.h"

#include <gtest/gtest.h>

namespace qv::args {
namespace {

// Puts a program name in front, because parse takes a whole argv and the first word is not read as
// a command.
std::vector<std::string> line(std::initializer_list<std::string> words) {
  std::vector<std::string> argv{"quillvane"};
  argv.insert(argv.end(), words);
  return argv;
}

Command parsed(std::initializer_list<std::string> words) {
  auto cli = parse(line(words));
  EXPECT_TRUE(cli.has_value()) << (cli ? "" : cli.error().text);
  EXPECT_TRUE(cli && cli->command.has_value());
  // Falls back to Help so that an empty result isn't dereferenced. A test that then asks std::get
  // for another command ends with an exception, after the parser's text has been reported above.
  return cli && cli->command ? *cli->command : Command{cmd::Help{}};
}

// serve goes in front when the first word is an option, but not for the help and version options.
// Whole words are compared, so --helpme gets serve although it begins with --help; --version=1 is
// still left alone.
TEST(ArgsRewrite, OptionsFirstRunServeAndHelpWithACommandAsksForItsHelp) {
  struct Case {
    std::vector<std::string> in, out;
  };
  // A help word directly after cortex or c turns into --help, but one place later it stays, since
  // in cortex use help it may be the path. A leading help or h is removed and --help goes in
  // before the first option: h cortex use x --create becomes cortex use x --help --create. Without
  // a command after it, a leading help stays.
  const Case cases[] = {
      {{"q", "--client", "codex"}, {"q", "serve", "--client", "codex"}},
      {{"q", "--"}, {"q", "serve", "--"}},
      {{"q", "--helpme"}, {"q", "serve", "--helpme"}},
      {{"q", "--help"}, {"q", "--help"}},
      {{"q", "--version"}, {"q", "--version"}},
      {{"q", "--version=1"}, {"q", "--version=1"}},
      {{"q", "-h"}, {"q", "-h"}},
      {{"q", "-v"}, {"q", "-v"}},
      {{"q", "c", "h"}, {"q", "c", "--help"}},
      {{"q", "cortex", "help", "x"}, {"q", "cortex", "--help", "x"}},
      {{"q", "cortex", "use", "help"}, {"q", "cortex", "use", "help"}},
      {{"q", "help", "cortex"}, {"q", "cortex", "--help"}},
      {{"q", "h", "cortex", "use", "x", "--create"}, {"q", "cortex", "use", "x", "--help", "--create"}},
      {{"q", "help"}, {"q", "help"}},
      {{"q", "help", "-h"}, {"q", "help", "-h"}},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite(c.in), c.out);
}

TEST(ArgsParse, NoCommandGivesNone) {
  auto cli = parse({"quillvane"});
  ASSERT_TRUE(cli.has_value());
  // A bare program name is no error; the caller gets a success without a command and has to handle
  // that.
  EXPECT_FALSE(cli->command.has_value());
}

TEST(ArgsParse, ServeRecordsFromEveryForm) {
  // No command is named here, so this also shows that parse applies the rewriting to serve.
  auto serve = std::get<cmd::Serve>(parsed({"--cortex", "D:\\notes", "--client", "codex"}));
  EXPECT_EQ(serve.args.cortex, Path("D:\\notes"));
  EXPECT_EQ(serve.args.agent, "codex");

  auto mcp = std::get<cmd::Mcp>(parsed({"mcp", "serve"}));
  EXPECT_EQ(mcp.command.kind, McpCommand::Kind::Serve);
  // Without an option the agent is called agent, while the cortex stays unset and has no default
  // here.
  EXPECT_EQ(mcp.command.serve.agent, "agent");
  EXPECT_FALSE(mcp.command.serve.cortex);

  // --agent and --client fill the same field.
  EXPECT_EQ(std::get<cmd::Mcp>(parsed({"mcp", "serve", "--agent", "claude-code"})).command.serve.agent,
            "claude-code");
  // An empty name is kept and doesn't bring the default back. An empty --cortex, by contrast, is
  // refused in the table further down.
  EXPECT_EQ(std::get<cmd::Mcp>(parsed({"mcp", "serve", "--client", ""})).command.serve.agent, "");
  // A repeated option is no error; the last value counts.
  EXPECT_EQ(std::get<cmd::Serve>(parsed({"serve", "--client", "a", "--client", "b"})).args.agent, "b");

  auto hook = std::get<cmd::Hook>(parsed({"hook", "session-start", "--client", "cursor"}));
  EXPECT_EQ(hook.command.kind, HookCommand::Kind::SessionStart);
  EXPECT_EQ(hook.command.session_start.agent, "cursor");
  EXPECT_FALSE(hook.command.session_start.cortex);
  EXPECT_EQ(std::get<cmd::Hook>(parsed({"hook", "stop"})).command.kind, HookCommand::Kind::Stop);
}

TEST(ArgsParse, HostIdleAfter) {
  // 0 is a value in its own right and must stay distinct from a missing option, which leaves the
  // field empty.
  EXPECT_EQ(std::get<cmd::Mcp>(parsed({"mcp", "host", "--idle-after", "0"})).command.host.idle_after, 0u);
  EXPECT_FALSE(std::get<cmd::Mcp>(parsed({"mcp", "host"})).command.host.idle_after);
  // This is the largest unsigned 64-bit number; one more is refused in the table further down.
  EXPECT_EQ(std::get<cmd::Host>(parsed({"host", "--idle-after", "18446744073709551615"})).args.idle_after,
            18446744073709551615ull);
}

TEST(ArgsParse, UsagePeriodsOverrideOneAnother) {
  // The later of the two options clears the earlier one, so a caller never sees both periods set,
  // whatever the order.
  auto a = std::get<cmd::Usage>(parsed({"usage", "--today", "--days", "7"})).args;
  EXPECT_FALSE(a.today);
  EXPECT_EQ(a.days, 7u);
  auto b = std::get<cmd::Usage>(parsed({"usage", "--days", "7", "--today"})).args;
  EXPECT_TRUE(b.today);
  EXPECT_FALSE(b.days);
  EXPECT_EQ(std::get<cmd::Usage>(parsed({"usage", "-d", "30"})).args.days, 30u);
  // A value may be joined to the short option, and on the next line a plus sign before the number
  // is accepted.
  EXPECT_EQ(std::get<cmd::Usage>(parsed({"usage", "-d30"})).args.days, 30u);
  EXPECT_EQ(std::get<cmd::Usage>(parsed({"usage", "--days=+30"})).args.days, 30u);
  // 366 is the upper end of the range; 367 is refused below.
  EXPECT_EQ(std::get<cmd::Usage>(parsed({"usage", "--days", "366"})).args.days, 366u);
  EXPECT_EQ(std::get<cmd::Usage>(parsed({"usage", "--cortex", "A", "--cortex", "B"})).args.cortex, Path("B"));
}

TEST(ArgsParse, OtherRecords) {
  // A repeated flag is accepted, and options may stand on both sides of the path. The tilde comes
  // through as typed, so expanding it is left to whoever uses the path.
  auto init = std::get<cmd::Init>(parsed({"init", "--yes", "--yes", "~/notes", "--no-connect"})).args;
  EXPECT_EQ(init.path, Path("~/notes"));
  EXPECT_TRUE(init.yes);
  EXPECT_TRUE(init.no_connect);

  // cortex, agents and model may stand alone: the parse succeeds and the inner field is empty, so
  // it must be checked before use.
  EXPECT_FALSE(std::get<cmd::Cortex>(parsed({"cortex"})).command);
  auto use = std::get<cmd::Cortex>(parsed({"c", "use", "--create", "x"})).command;
  ASSERT_TRUE(use);
  EXPECT_EQ(use->kind, CortexCommand::Kind::Use);
  EXPECT_EQ(use->path, Path("x"));
  EXPECT_TRUE(use->create);
  // Short names end in the same record as long ones: ls gives List, as c gives Cortex above.
  EXPECT_EQ(std::get<cmd::Cortex>(parsed({"cortex", "ls"})).command->kind, CortexCommand::Kind::List);
  auto created = std::get<cmd::Cortex>(parsed({"cortex", "new", "--create"})).command;
  EXPECT_EQ(created->kind, CortexCommand::Kind::New);
  EXPECT_TRUE(created->create);
  // new can go without a path even when --create is given, so the path has to be checked
  // separately.
  EXPECT_FALSE(created->path);

  EXPECT_FALSE(std::get<cmd::Agents>(parsed({"agents"})).state);
  EXPECT_EQ(std::get<cmd::Agents>(parsed({"agents", "off"})).state, OnOff::Off);
  auto setup = std::get<cmd::Setup>(parsed({"setup", "vscode", "--remove"})).args;
  EXPECT_EQ(setup.harness, "vscode");
  EXPECT_TRUE(setup.remove);
  EXPECT_EQ(std::get<cmd::Completions>(parsed({"completions", "powershell"})).shell, Shell::powershell);
  EXPECT_FALSE(std::get<cmd::Model>(parsed({"model"})).command);
  EXPECT_EQ(std::get<cmd::Model>(parsed({"model", "download"})).command, ModelCommand::Download);
  // The version is a plain word here. Typed as update --version 0.9.0 it is refused as an unknown
  // argument.
  auto update = std::get<cmd::Update>(parsed({"update", "0.9.0", "--json"})).args;
  EXPECT_EQ(update.version, "0.9.0");
  EXPECT_TRUE(update.json);
  EXPECT_FALSE(update.check);
  // h alone is a command with a record, whereas help followed by a command comes back as a
  // display_help error.
  EXPECT_TRUE(std::holds_alternative<cmd::Help>(parsed({"h"})));
  EXPECT_TRUE(std::get<cmd::Doctor>(parsed({"doctor", "--json"})).args.json);
  EXPECT_TRUE(std::get<cmd::Install>(parsed({"install", "--no-path"})).args.no_path);
}

TEST(ArgsParse, RequestsAndRefusals) {
  // Ends the refusals whose text is pinned; the version text goes without it.
  const std::string more = "\nFor more information, try '--help'.\n";
  struct Case {
    std::vector<std::string> words;
    ErrorKind kind;
    std::string text;  // empty: only the kind is checked
  };
  // The version options count only in first place: -v init shows the version, init -v is refused.
  // help works after c but not after mcp, where it is an unknown subcommand. For --days, -1 is
  // read as a number and fails the range, while -x looks like an option and leaves --days without
  // a value. Values must match in case, so OFF and PowerShell are refused. A number above 64 bits
  // gets its own text instead of the range message.
  const Case cases[] = {
      {{"--version"}, ErrorKind::display_version, "quillvane 0.9.1\n"},
      {{"-V"}, ErrorKind::display_version, "quillvane 0.9.1\n"},
      {{"-v", "init"}, ErrorKind::display_version, "quillvane 0.9.1\n"},
      {{"init", "-h"}, ErrorKind::display_help, ""},
      {{"c", "h"}, ErrorKind::display_help, ""},
      {{"mcp"}, ErrorKind::display_help_on_missing_subcommand, ""},
      {{"init", "-v"}, ErrorKind::unknown_argument,
       "error: unexpected argument '-v' found\n\n  tip: to pass '-v' as a value, use '-- -v'\n\n"
       "Usage: quillvane init [OPTIONS] [PATH]\n" + more},
      {{"init", "--version"}, ErrorKind::unknown_argument,
       "error: unexpected argument '--version' found\n\n  tip: to pass '--version' as a value, use "
       "'-- --version'\n\nUsage: quillvane init [OPTIONS] [PATH]\n" + more},
      {{"status", "--jsn"}, ErrorKind::unknown_argument,
       "error: unexpected argument '--jsn' found\n\n  tip: a similar argument exists: '--json'\n\n"
       "Usage: quillvane status [OPTIONS]\n" + more},
      // Options first run the hidden `serve`; what it refuses shows the usage of what was typed.
      {{"--helpme"}, ErrorKind::unknown_argument,
       "error: unexpected argument '--helpme' found\n\n  tip: a similar argument exists: '--help'\n\n"
       "Usage: quillvane [COMMAND]\n" + more},
      {{"--frobnicate"}, ErrorKind::unknown_argument,
       "error: unexpected argument '--frobnicate' found\n\nUsage: quillvane [COMMAND]\n" + more},
      {{"--", "status"}, ErrorKind::unknown_argument,
       "error: unexpected argument 'status' found\n\nUsage: quillvane [COMMAND]\n" + more},
      {{"serve", "--frobnicate"}, ErrorKind::unknown_argument,
       "error: unexpected argument '--frobnicate' found\n\nUsage: quillvane serve [OPTIONS]\n" + more},
      {{"--version=1"}, ErrorKind::too_many_values,
       "error: unexpected value '1' for '--version' found; no more were expected\n\nUsage: "
       "quillvane [COMMAND]\n" + more},
      {{"help", "cortex"}, ErrorKind::display_help, ""},
      {{"help", "frobnicate"}, ErrorKind::invalid_subcommand,
       "error: unrecognized subcommand 'frobnicate'\n\nUsage: quillvane [COMMAND]\n" + more},
      {{"mcp", "help"}, ErrorKind::invalid_subcommand,
       "error: unrecognized subcommand 'help'\n\nUsage: quillvane mcp <COMMAND>\n" + more},
      {{"frobnicate"}, ErrorKind::invalid_subcommand,
       "error: unrecognized subcommand 'frobnicate'\n\nUsage: quillvane [COMMAND]\n" + more},
      {{"setup"}, ErrorKind::missing_required_argument,
       "error: the following required arguments were not provided:\n  <HARNESS>\n\n"
       "Usage: quillvane setup [OPTIONS] <HARNESS>\n" + more},
      {{"completions"}, ErrorKind::missing_required_argument,
       "error: the following required arguments were not provided:\n  <SHELL>\n\n"
       "Usage: quillvane completions <SHELL>\n" + more},
      {{"agents", "OFF"}, ErrorKind::invalid_value,
       "error: invalid value 'OFF' for '[STATE]'\n  [possible values: on, off]\n" + more},
      {{"agents", "true"}, ErrorKind::invalid_value,
       "error: invalid value 'true' for '[STATE]'\n  [possible values: on, off]\n" + more},
      {{"completions", "cmd"}, ErrorKind::invalid_value,
       "error: invalid value 'cmd' for '<SHELL>'\n  [possible values: bash, elvish, fish, "
       "powershell, zsh]\n" + more},
      {{"completions", "PowerShell"}, ErrorKind::invalid_value,
       "error: invalid value 'PowerShell' for '<SHELL>'\n  [possible values: bash, elvish, fish, "
       "powershell, zsh]\n\n  tip: a similar value exists: 'powershell'\n" + more},
      {{"usage", "--days", "0"}, ErrorKind::invalid_value,
       "error: invalid value '0' for '--days <N>': 0 is not in 1..=366\n" + more},
      {{"usage", "--days", "367"}, ErrorKind::invalid_value,
       "error: invalid value '367' for '--days <N>': 367 is not in 1..=366\n" + more},
      {{"usage", "--days", "x"}, ErrorKind::invalid_value,
       "error: invalid value 'x' for '--days <N>': invalid digit found in string\n" + more},
      {{"usage", "--days", "-1"}, ErrorKind::invalid_value,
       "error: invalid value '-1' for '--days <N>': -1 is not in 1..=366\n" + more},
      {{"usage", "-d", "-30"}, ErrorKind::invalid_value,
       "error: invalid value '-30' for '--days <N>': -30 is not in 1..=366\n" + more},
      {{"mcp", "host", "--idle-after=-5"}, ErrorKind::invalid_value,
       "error: invalid value '-5' for '--idle-after <SECONDS>': -5 is not in 0..=18446744073709551615\n" + more},
      {{"usage", "--days", "-x"}, ErrorKind::value_required,
       "error: a value is required for '--days <N>' but none was supplied\n" + more},
      {{"mcp", "host", "--idle-after", "18446744073709551616"}, ErrorKind::invalid_value,
       "error: invalid value '18446744073709551616' for '--idle-after <SECONDS>': number too large "
       "to fit in target type\n" + more},
      {{"mcp", "serve", "--cortex", ""}, ErrorKind::value_required,
       "error: a value is required for '--cortex <PATH>' but none was supplied\n" + more},
      {{"mcp", "serve", "--cortex"}, ErrorKind::value_required,
       "error: a value is required for '--cortex <PATH>' but none was supplied\n" + more},
      {{"mcp", "serve", "--client", "\xff"}, ErrorKind::invalid_utf8, ""},
      {{"update", "--version", "0.9.0"}, ErrorKind::unknown_argument, ""},
      {{"status", "--json=1"}, ErrorKind::too_many_values, ""},
  };
  for (const auto& c : cases) {
    // Many rows expect the same kind, so the typed words are what identifies a failing row.
    std::string shown;
    for (const auto& w : c.words) shown += w + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> argv{"quillvane"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    auto result = parse(argv);
    // Holds for requests too, since help and version arrive as errors. It also keeps error() from
    // being read on a success.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, c.kind);
    if (!c.text.empty()) {
      EXPECT_EQ(result.error().text, c.text);
    }
  }
}

TEST(ArgsParse, FillFailuresHaveTheirTexts) {
  // The matched level is built by hand, so the fill step can be given a name that stands for no
  // cortex subcommand.
  CommandDef list;
  list.name = "lost";
  // Holds the address of list, which therefore has to live until the fill call has returned.
  MatchLevel level{&list, {}};
  auto filled = fill_cortex_command(&level);
  ASSERT_FALSE(filled.has_value());
  EXPECT_EQ(filled.error().kind, ErrorKind::invalid_subcommand);
  // This text differs from the parser's own "unrecognized subcommand" and has no usage line, so
  // the two can be told apart in output.
  EXPECT_EQ(filled.error().text,
            "error: the subcommand 'lost' wasn't recognized\n\nFor more information, try '--help'.\n");
}

}  // namespace
}  // namespace qv::args
