#!/usr/bin/env bash
# Sets up and builds the desktop application (and the `quillvane` program it starts as its
# engine), then starts it with the arguments given. It needs a graphical session (X11 or
# Wayland); without one, run it under `xvfb-run`.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
"$here/scripts/setup.sh"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLVANE_TESTS=OFF -DQUILLVANE_BENCH=OFF >/dev/null
cmake --build build --target quillvane_app quillvane -j "$(nproc)" >/dev/null
exec "$here/build/quillvane_app" "$@"
