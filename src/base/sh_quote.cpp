/*
 * Quotes text for `sh` and finds the program name in a command line. Quoting wraps the whole text
 * in single quotes, or leaves it bare when every character is plain. Reading moves one cursor
 * along the line: each leading variable assignment is skipped as a whole word, and the word after
 * them is returned with its quotes taken off.
 */
#include "base/sh_quote.h"

namespace qv {

std::string sh_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // A single-quoted string cannot hold its own quote, so this closes it, adds an escaped quote
      // and opens it again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

namespace {

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A word as sh reads it, from `i` on; `i` is left after it.
std::string next_word(std::string_view command, std::size_t& i) {
  // Quoted and bare pieces that touch form one word: a'b c'd gives ab cd.
  std::string word;
  while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
  for (; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') break;
    if (c == '\'') {
      const auto close = command.find('\'', i + 1);
      if (close == std::string_view::npos) {
        word += command.substr(i + 1);
        i = command.size();
        return word;
      }
      word += command.substr(i + 1, close - i - 1);
      i = close;
    } else if (c == '"') {
      for (++i; i < command.size() && command[i] != '"'; ++i) {
        // Inside double quotes a backslash escapes only these four characters; before any other it
        // stays in the word.
        if (command[i] == '\\' && i + 1 < command.size() && std::string_view("\"\\$`").find(command[i + 1]) != std::string_view::npos) ++i;
        word += command[i];
      }
    } else if (c == '\\' && i + 1 < command.size()) {
      word += command[++i];
    } else {
      word += c;
    }
  }
  return word;
}

// NAME=... with a name of letters, digits and "_" not starting with a digit.
bool assignment(std::string_view command, std::size_t start) {
  while (start < command.size() && (command[start] == ' ' || command[start] == '\t')) ++start;
  std::size_t i = start;
  while (i < command.size() && (alnum(command[i]) || command[i] == '_')) ++i;
  return i > start && !(command[start] >= '0' && command[start] <= '9') && i < command.size() && command[i] == '=';
}

}  // namespace

std::string sh_word(std::string_view text, std::string_view plain) {
  bool unquoted = true;
  for (char c : text) unquoted = unquoted && (alnum(c) || plain.find(c) != std::string_view::npos);
  return unquoted ? std::string(text) : sh_quoted(text);
}

std::string sh_program(std::string_view command) {
  // X=1 Y='a b' /bin/q run gives /bin/q; a line of assignments alone gives an empty string.
  std::size_t i = 0;
  while (assignment(command, i)) next_word(command, i);
  return next_word(command, i);
}

}  // namespace qv
