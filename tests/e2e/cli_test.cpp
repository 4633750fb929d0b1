// The command line of the real `quillvane` binary: output streams and exit statuses.
#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/support/run.h"

namespace qv::testing {
namespace {

// Puts the binary's path in front, so a test lists only the arguments. `options` is taken by
// value, so the entry added to its environment stays out of the caller's copy.
RunResult quillvane(std::vector<std::string> args, RunOptions options = {}) {
  args.insert(args.begin(), quillvane_binary());
  // `emplace` does nothing when the key is already there, so a test that sets CLICOLOR_FORCE in
  // its own options keeps its value.
  options.env.emplace("CLICOLOR_FORCE", std::nullopt);
  return run(args, options);
}

TEST(CliBinary, HelpAndVersionGoToStandardOutputAndSucceed) {
  auto help = quillvane({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Quillvane from the command line, and the MCP server agents run.\n"));
  EXPECT_TRUE(help.out.ends_with("`quillvane <command> -h` says more.\n"));
  EXPECT_EQ(help.err, "");  // no banner when standard output is not a terminal
  // A `-h` before the command asks for the top page and the `init` after it is ignored, while
  // `init --help` below gives the page of `init`.
  EXPECT_EQ(quillvane({"-h", "init"}).out, help.out);
  EXPECT_EQ(quillvane({"help"}).out, help.out);
  EXPECT_EQ(quillvane({"h"}).out, help.out);

  auto init = quillvane({"init", "--help"});
  EXPECT_EQ(init.status, 0);
  EXPECT_TRUE(init.out.starts_with("Make a cortex for agents and connect your AI harnesses\n\nGets agents"));
  auto help_init = quillvane({"help", "init"});
  EXPECT_EQ(help_init.status, 0);
  EXPECT_EQ(help_init.out, init.out);

  for (const char* flag : {"--version", "-v", "-V"}) {
    auto v = quillvane({flag});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "quillvane 0.9.1\n");
    EXPECT_EQ(v.err, "");
  }
}

// Standard output on a terminal: `script` runs the program on a pseudo-terminal and copies what
// it writes there (both streams) to its own output.
TEST(CliBinary, OnATerminalTheOwnHelpPageHasTheBanner) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  RunOptions options;
  options.env["NO_COLOR"] = "1";
  // `-e` makes script return the program's own exit status, without which the status check would
  // say nothing about quillvane; `-q` drops script's start and end messages, and the typescript
  // goes to /dev/null.
  auto top = run({"/usr/bin/script", "-qec", quillvane_binary() + " --help", "/dev/null"}, options);
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("Memory for you and your agents."), std::string::npos) << top.out;
  EXPECT_NE(top.out.find("Usage: quillvane [COMMAND]"), std::string::npos);
  EXPECT_EQ(top.out.find("\x1b["), std::string::npos);  // NO_COLOR

  auto init = run({"/usr/bin/script", "-qec", quillvane_binary() + " init --help", "/dev/null"}, options);
  EXPECT_EQ(init.status, 0);
  // The banner belongs to the top page alone: a command's help leaves it out even on a terminal.
  EXPECT_EQ(init.out.find("Memory for you and your agents."), std::string::npos);
  EXPECT_NE(init.out.find("Usage: quillvane init [OPTIONS] [PATH]"), std::string::npos);
}

TEST(CliBinary, ParserErrorsGoToStandardErrorWithStatusOne) {
  auto bad = quillvane({"init", "--bogus"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(bad.err.starts_with("error: unexpected argument '--bogus' found\n"));
  auto options_first = quillvane({"--frobnicate"});
  EXPECT_EQ(options_first.status, 1);
  EXPECT_NE(options_first.err.find("'--frobnicate'"), std::string::npos) << options_first.err;
  EXPECT_NE(options_first.err.find("\nUsage: quillvane [COMMAND]\n"), std::string::npos) << options_first.err;

  // `mcp` without a subcommand prints its help as an error: the text goes to standard error with
  // status 1, where an explicit `--help` uses standard output and 0.
  auto mcp = quillvane({"mcp"});
  EXPECT_EQ(mcp.status, 1);
  EXPECT_EQ(mcp.out, "");
  EXPECT_TRUE(mcp.err.starts_with("The MCP server agents run, and the engine behind it\n\n"));
}

TEST(CliBinary, CompletionsWriteOnlyTheScript) {
  auto bash = quillvane({"completions", "bash"});
  EXPECT_EQ(bash.status, 0);
  EXPECT_EQ(bash.err, "");
  // The script must begin at the first byte, because a shell evaluates this output and would run
  // any notice printed before it.
  EXPECT_TRUE(bash.out.starts_with("_quillvane() {\n"));
}

}  // namespace
}  // namespace qv::testing
