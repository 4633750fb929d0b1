#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests, end-to-end runs of the real binaries, the same
# under sanitizers and a short bounded run of each fuzz target.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
"$here/scripts/setup.sh"
jobs="$(nproc)"
# The web front-end is built first: the desktop application embeds app/web/dist, and the
# browser tests (ctest: web_unit, web_browser) run against it.
(cd "$here/app/web" && npm run build --silent >/dev/null)
# Tests and benchmarks on explicitly: run.sh shares the build folder and turns them off.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLVANE_TESTS=ON -DQUILLVANE_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
"$here/scripts/sanitize.sh"
if [ -x "$here/scripts/fuzz.sh" ]; then
  "$here/scripts/fuzz.sh"
fi
