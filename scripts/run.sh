#!/usr/bin/env bash
# Sets up and builds Quillvane, then runs the program with the arguments given.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
"$here/scripts/setup.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLVANE_TESTS=OFF -DQUILLVANE_BENCH=OFF >/dev/null
cmake --build build --target quillvane -j "$(nproc)" >/dev/null
exec "$here/build/quillvane" "$@"
