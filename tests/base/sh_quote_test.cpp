#include "base/sh_quote.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace qv {
namespace {

// What `sh -c "printf %s <word>"` prints: the word as the shell reads it back.
std::string as_sh_reads(const std::string& word) {
  std::string command = "printf %s " + word;
  FILE* p = ::popen(("sh -c " + sh_quoted(command)).c_str(), "r");
  if (!p) return "(no sh)";
  std::string out;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  ::pclose(p);
  return out;
}

TEST(ShQuote, EveryPathReadsBackUnchangedAndTheProgramIsFoundAgain) {
  for (const std::string path : {"/opt/q/quillvane", "/home/ann/My Apps/quillvane", "/tmp/it's/quillvane",
                                 "/tmp/$HOME/`id`/\"x\"/quillvane", "/tmp/a\\b/q", "/tmp/-dash/q"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(as_sh_reads(sh_quoted(path)), path);
    EXPECT_EQ(as_sh_reads(sh_word(path)), path);
    EXPECT_EQ(sh_program(sh_word(path) + " hook stop"), path);
    EXPECT_EQ(sh_program("QUILLVANE_CONFIG_DIR=" + sh_word(path) + " A_1='x y' " + sh_word(path) + " hook stop"), path);
  }
  EXPECT_EQ(sh_word("/opt/q/quillvane"), "/opt/q/quillvane");
  EXPECT_EQ(sh_word("A=b"), "'A=b'");
  EXPECT_EQ(sh_word("A=~/b", "/._:~=-"), "A=~/b");
  EXPECT_EQ(sh_word("~/b", "/._:-"), "'~/b'");
  EXPECT_EQ(sh_quoted("it's"), "'it'\\''s'");
  // Lines written by others: double quotes and backslashes come off as sh takes them off.
  EXPECT_EQ(sh_program("\"/opt/my q/quillvane\" hook stop"), "/opt/my q/quillvane");
  EXPECT_EQ(sh_program("/opt/my\\ q/quillvane hook stop"), "/opt/my q/quillvane");
  EXPECT_EQ(sh_program("  quillvane hook stop"), "quillvane");
  EXPECT_EQ(sh_program(""), "");
  EXPECT_EQ(sh_program("2x=y run"), "2x=y");  // no assignment: a name never starts with a digit
}

}  // namespace
}  // namespace qv
