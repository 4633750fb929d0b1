// Words as a POSIX shell reads them: a text in single quotes (a quote inside written '\''), the
// form every command this program shows or writes for `sh` uses, never double quotes, inside
// which a shell would still expand `$` and backquotes; and the program such a command runs.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// `text` in single quotes, each "'" in it written as '\''.
std::string sh_quoted(std::string_view text);

// `text` unchanged when it is made only of letters, digits and the marks `plain`, else
// sh_quoted; an empty text stays empty.
std::string sh_word(std::string_view text, std::string_view plain = "/._:~-");

// The program a command line runs, as `sh` reads it, for lines this program writes: its first
// word that is no variable assignment (NAME=value), its quotes (single, double, a backslash
// outside them) taken off.
std::string sh_program(std::string_view command);

}  // namespace qv
