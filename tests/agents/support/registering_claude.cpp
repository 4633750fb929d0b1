/*
 * Writes a shell script that logs its arguments and turns `mcp add` and `mcp remove` into writing
 * and deleting a JSON file under $HOME.
 */
#include "agents/support/registering_claude.h"

#include "testing/temp_dir.h"

namespace qv::testing {

std::filesystem::path write_registering_claude(const std::filesystem::path& folder) {
  const auto program = folder / "claude";
  // With `-e A=1 -e B=2` the script builds "A":"1","B":"2", adding a comma only before later
  // entries. What follows `--` is the command and its arguments.
  write_program(program, R"sh(#!/bin/sh
here="$(dirname "$0")"
printf 'claude %s\n' "$*" >> "$here/calls.log"
[ "$1" = mcp ] || exit 0
case "$2" in
  add)
    if [ -e "$here/fail" ]; then echo boom >&2; exit 1; fi
    env=""
    while [ "$1" != "--" ]; do
      if [ "$1" = "-e" ]; then env="$env${env:+,}\"${2%%=*}\":\"${2#*=}\""; shift; fi
      shift
    done
    shift
    command="$1"
    shift
    args=""
    for a in "$@"; do args="$args${args:+,}\"$a\""; done
    printf '{"mcpServers":{"quillvane":{"type":"stdio","command":"%s","args":[%s],"env":{%s}}}}\n' \
      "$command" "$args" "$env" > "$HOME/.claude.json" ;;
  remove) rm -f "$HOME/.claude.json" ;;
esac
)sh");
  return program;
}

}  // namespace qv::testing
