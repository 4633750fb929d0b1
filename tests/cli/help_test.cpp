/*
 * Compares rendered help pages and usage lines with the exact text a user should see. Each test
 * builds the command tree, walks it by subcommand name into a path of commands and renders the
 * last one in that path. The full pages pin spacing and wording, so a change to a command's
 * description has to be made here too. The last test visits the visible commands recursively to
 * show that hidden entries don't leak into a page.
 */
#include "cli/help.h"

#include <gtest/gtest.h>

namespace qv::args {
namespace {

// The help page of the command reached by `names` from the top.
std::string help_of(std::initializer_list<std::string> names) {
  // The path holds pointers into the tree, so the tree must stay alive and in place while a page
  // is rendered. Being static, it is also built just once for all calls.
  static const CommandDef tree = command_tree();
  CommandPath path{&tree};
  for (const auto& n : names) path.push_back(path.back()->find_subcommand(n));
  return render_help(path);
}

TEST(Help, TopPageListsVisibleCommandsWithLongHelpForOptions) {
  // In the long layout an option's text goes on a line of its own below the option. The usage line
  // has no [OPTIONS], although the page lists -v and -h.
  EXPECT_EQ(help_of({}),
            "Quillvane from the command line, and the MCP server agents run.\n"
            "\n"
            "With no command, it shows each cortex, what it holds and the sessions using it.\n"
            "\n"
            "Usage: quillvane [COMMAND]\n"
            "\n"
            "Commands:\n"
            "  init         Make a cortex for agents and connect your AI harnesses\n"
            "  cortex       The cortex agents use [aliases: c]\n"
            "  status       The same as with no command\n"
            "  usage        How agents use the cortex: calls by day, agent, tool\n"
            "  agents       Whether agents get a memory\n"
            "  setup        Connect one harness (claude-code, codex, cursor, gemini)\n"
            "  doctor       What's connected, to which cortex, what runs\n"
            "  install      Install this quillvane where it stays, on PATH\n"
            "  update       Install the latest quillvane, or see if there is one\n"
            "  model        The search model, or download it now\n"
            "  mcp          The MCP server agents run, and the engine behind it\n"
            "  hook         Run by the hooks setup installs\n"
            "  completions  Print a completion script for your shell\n"
            "  help         This list [aliases: h]\n"
            "\n"
            "Options:\n"
            "  -v, --version\n"
            "          Print the version\n"
            "\n"
            "  -h, --help\n"
            "          Print help\n"
            "\n"
            "`quillvane <command> -h` says more.\n");
}

TEST(Help, CommandWithoutLongAboutIsCompactWithDefaults) {
  // In the compact layout the texts line up in one column. Options without a short name are
  // indented by six spaces, the room that `  -h, ` takes, so the long names line up too.
  EXPECT_EQ(help_of({"mcp", "serve"}),
            "The MCP server agents run (stdio)\n"
            "\n"
            "Usage: quillvane mcp serve [OPTIONS]\n"
            "\n"
            "Options:\n"
            "      --cortex <PATH>  Serve this cortex instead of the one agents use\n"
            "      --client <NAME>  Who is asking, recorded as agent:<NAME> on what it writes "
            "[default: agent]\n"
            "  -h, --help           Print help\n");
  // An argument without a description is listed by its name alone, and a command whose single
  // option is -h gets no [OPTIONS] in its usage.
  EXPECT_EQ(help_of({"cortex", "new"}),
            "Make a new cortex at <PATH>, and use it\n"
            "\n"
            "Usage: quillvane cortex new [PATH]\n"
            "\n"
            "Arguments:\n"
            "  [PATH]\n"
            "\n"
            "Options:\n"
            "  -h, --help  Print help\n");
}

TEST(Help, LongHelpShowsValueSetsAndParagraphs) {
  EXPECT_EQ(help_of({"completions"}),
            "Print a completion script for your shell\n"
            "\n"
            "For example, in bash: quillvane completions bash > "
            "~/.local/share/bash-completion/completions/quillvane; in PowerShell: quillvane "
            "completions powershell | Out-String | Invoke-Expression\n"
            "\n"
            "Usage: quillvane completions <SHELL>\n"
            "\n"
            "Arguments:\n"
            "  <SHELL>\n"
            "          [possible values: bash, elvish, fish, powershell, zsh]\n"
            "\n"
            "Options:\n"
            "  -h, --help\n"
            "          Print help\n");
  std::string install = help_of({"install"});
  // Just the opening and the seams between the last paragraphs and the usage line are compared, so
  // the wording between them can change freely.
  EXPECT_TRUE(install.starts_with(
      "Install this quillvane where it stays, on PATH\n\nCopies this quillvane to Quillvane's own "
      "folder"));
  EXPECT_NE(install.find("unless --force.\n\nThen make a cortex and connect your agents: "
                         "quillvane init\n\nUsage: quillvane install [OPTIONS]\n"),
            std::string::npos);
}

TEST(Help, UsageLines) {
  static const CommandDef tree = command_tree();
  struct Case {
    std::vector<std::string> names;
    std::string usage;
  };
  // Angle brackets mark what must be given and square brackets what may be left out: `mcp` needs a
  // subcommand, while `model` and the bare program also run without one. [OPTIONS] comes before
  // the positional arguments.
  const Case cases[] = {
      {{}, "quillvane [COMMAND]"},
      {{"init"}, "quillvane init [OPTIONS] [PATH]"},
      {{"setup"}, "quillvane setup [OPTIONS] <HARNESS>"},
      {{"mcp"}, "quillvane mcp <COMMAND>"},
      {{"model"}, "quillvane model [COMMAND]"},
      {{"agents"}, "quillvane agents [STATE]"},
      {{"update"}, "quillvane update [OPTIONS] [VERSION]"},
      {{"help"}, "quillvane help [COMMAND]"},
      {{"hook", "session-start"}, "quillvane hook session-start [OPTIONS]"},
  };
  for (const auto& c : cases) {
    CommandPath path{&tree};
    for (const auto& n : c.names) path.push_back(path.back()->find_subcommand(n));
    EXPECT_EQ(render_usage(path), c.usage);
  }
}

TEST(Help, HiddenCommandsAndOptionsStayOutOfEveryPage) {
  static const CommandDef tree = command_tree();
  // A std::function is used because the lambda calls itself through the captured name, which
  // `auto` wouldn't allow.
  std::function<void(CommandPath)> walk = [&](CommandPath path) {
    std::string page = render_help(path);
    SCOPED_TRACE(render_usage(path));
    // These search the whole page, so the text may not turn up in a usage line or a description
    // either.
    EXPECT_EQ(page.find("  serve  `mcp"), std::string::npos);
    EXPECT_EQ(page.find("--agent"), std::string::npos);
    EXPECT_EQ(page.find("-V"), std::string::npos);
    EXPECT_EQ(page.find("Always so for new"), std::string::npos);
    for (const auto& sub : path.back()->subcommands) {
      // Skipping a hidden command also skips everything below it; what counts is that no visible
      // page mentions it.
      if (sub.hidden) continue;
      // Each child extends a copy, so siblings don't end up in one another's paths.
      auto next = path;
      next.push_back(&sub);
      walk(next);
    }
  };
  walk({&tree});
  // The trailing space keeps longer words that begin with `host` from matching.
  EXPECT_EQ(help_of({}).find("host "), std::string::npos);
}

}  // namespace
}  // namespace qv::args
