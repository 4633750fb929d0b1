/*
 * Generates completion scripts from the command tree and checks them in three ways. The bash
 * script is run in a real shell and its candidates compared, the scripts of five shells are
 * searched for expected and hidden words, and three shells are asked to parse theirs.
 */
#include "cli/completions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "testing/temp_dir.h"

namespace qv::args {
namespace {

std::string script(Shell shell) { return completion_script(command_tree(), shell); }

// Runs the bash completion function for a partly typed line and returns its candidates.
std::string bash_complete(const testing::TempDir& dir, const std::string& words, int cword) {
  dir.write("quillvane.bash", script(Shell::bash));
  // The words land inside a single-quoted bash -c argument, so they must not contain a single
  // quote; an empty word is passed as \"\". COMP_CWORD counts from 0, the program name, so 1 is
  // the first argument. The printf puts a space after every candidate, hence the trailing space in
  // the expectations.
  std::string cmd = "bash -c 'source " + (dir / "quillvane.bash").string() + "; COMP_WORDS=(" + words +
                    "); COMP_CWORD=" + std::to_string(cword) +
                    "; _quillvane; printf \"%s \" \"${COMPREPLY[@]}\"'";
  std::string out;
  // If the shell can't be started the result is an empty string, which fails the comparison in the
  // test.
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(Completions, BashCompletesCommandsOptionsAndValues) {
  testing::TempDir dir;
  EXPECT_EQ(bash_complete(dir, "quillvane co", 1), "cortex completions ");
  EXPECT_EQ(bash_complete(dir, "quillvane c \"\"", 2), "-h --help list ls use new ");
  EXPECT_EQ(bash_complete(dir, "quillvane agents o", 2), "on off ");
  EXPECT_EQ(bash_complete(dir, "quillvane completions p", 2), "powershell ");
  EXPECT_EQ(bash_complete(dir, "quillvane mcp serve --c", 3), "--cortex --client ");
  EXPECT_EQ(bash_complete(dir, "quillvane s", 1), "status setup ");
}

TEST(Completions, EveryShellNamesTheVisibleTreeAndNoHiddenPart) {
  for (Shell shell : {Shell::bash, Shell::elvish, Shell::fish, Shell::powershell, Shell::zsh}) {
    std::string s = script(shell);
    SCOPED_TRACE(static_cast<int>(shell));
    // Options are searched without their dashes because fish writes them as "-l days", not
    // "--days".
    for (const char* word : {"init", "cortex", "session-start", "download", "idle-after", "no-connect", "completions"}) {
      EXPECT_NE(s.find(word), std::string::npos) << word;
    }
    EXPECT_EQ(s.find("--agent"), std::string::npos);
    EXPECT_EQ(s.find("quillvane-mcp"), std::string::npos);
  }
  EXPECT_NE(script(Shell::fish).find(
                "complete -c quillvane -n \"__fish_seen_subcommand_from usage\" -s d -l days -d 'The last <N> days, today included' -r\n"),
            std::string::npos);
  // The apostrophe must be escaped, or it would end fish's single-quoted description early.
  EXPECT_NE(script(Shell::fish).find("-d 'Make it a cortex, and the folder first if it\\'s missing'"), std::string::npos);
  EXPECT_NE(script(Shell::zsh).find("'--cortex=[Serve this cortex instead of the one agents use]:PATH:_files'"),
            std::string::npos);
  EXPECT_NE(script(Shell::powershell).find("'quillvane;c;ls' {"), std::string::npos);
  EXPECT_NE(script(Shell::elvish).find("&'quillvane;cortex;list'= {"), std::string::npos);
}

// With -n a shell parses the script without running it. Bash is required here, while zsh and fish
// are checked only where they are installed.
TEST(Completions, ScriptsParse) {
  testing::TempDir dir;
  dir.write("q.bash", script(Shell::bash));
  EXPECT_EQ(std::system(("bash -n " + (dir / "q.bash").string()).c_str()), 0);
  if (std::system("command -v zsh >/dev/null 2>&1") == 0) {
    dir.write("q.zsh", script(Shell::zsh));
    EXPECT_EQ(std::system(("zsh -n " + (dir / "q.zsh").string()).c_str()), 0);
  }
  if (std::system("command -v fish >/dev/null 2>&1") == 0) {
    dir.write("q.fish", script(Shell::fish));
    EXPECT_EQ(std::system(("fish -n " + (dir / "q.fish").string()).c_str()), 0);
  }
}

}  // namespace
}  // namespace qv::args
