#include "agents/support/registering_claude.h"

#include <fstream>

namespace qv::testing {

std::filesystem::path write_registering_claude(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto program = folder / "claude";
  std::ofstream(program) << R"sh(#!/bin/sh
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
)sh";
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  return program;
}

}  // namespace qv::testing
