/*
 * Writes a bash script in place of the real program and reads back the files each run leaves in
 * the same folder. A test calls play first, then runs program(), then asks for what was recorded.
 */
#include "agents/support/fake_claude.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "testing/temp_dir.h"

namespace qv::testing {

FakeClaude::FakeClaude(std::filesystem::path folder) : folder_(std::move(folder)), program_(folder_ / "claude") {
  // cat reads standard input to its end before the process id is written or any line is played, so
  // the caller must close the input or the script waits.
  write_program(program_, R"sh(#!/bin/bash
here="$(dirname "$0")"
printf '%s\n' "$@" > "$here/args"
cat > "$here/stdin"
echo $$ > "$here/pid"
while IFS= read -r line; do
  case "$line" in
    "@err "*) printf '%s\n' "${line#@err }" >&2 ;;
    "@sleep "*) sleep "${line#@sleep }" ;;
    "@exit "*) exit "${line#@exit }" ;;
    "@raw "*) printf "${line#@raw }" ;;
    "@child") sleep 300 & echo $! > "$here/child" ;;
    "@forget") if grep -qx -- --resume "$here/args"; then echo "Error: No conversation found with session ID: x" >&2; exit 1; fi ;;
    *) printf '%s\n' "$line" ;;
  esac
done < "$here/script"
)sh");
}

void FakeClaude::play(const std::vector<std::string>& lines) const {
  std::ofstream out(folder_ / "script");
  for (const auto& l : lines) out << l << "\n";
}

std::vector<std::string> FakeClaude::args() const {
  std::vector<std::string> out;
  std::istringstream in(read_file(folder_ / "args"));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string FakeClaude::input() const { return read_file(folder_ / "stdin"); }

int FakeClaude::pid() const {
  const std::string text = read_file(folder_ / "pid");
  return text.empty() ? 0 : std::stoi(text);
}

int FakeClaude::child_pid() const {
  const std::string text = read_file(folder_ / "child");
  return text.empty() ? 0 : std::stoi(text);
}

bool FakeClaude::ended(int pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // No stat text means the process is gone.
  if (stat.empty()) return true;
  // The state letter follows the program name in parentheses. That name may itself contain ")", so
  // the last one is searched: in "42 (a) b) Z" the letter is two places after it.
  const auto paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

}  // namespace qv::testing
