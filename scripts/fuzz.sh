#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang-16 and runs each for a bounded time; any crash
# fails. FUZZ_SECONDS sets the time per target (default 30).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-fuzz"
seconds="${FUZZ_SECONDS:-30}"
cmake -S "$here/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-4}"
status=0
export LSAN_OPTIONS="suppressions=$here/fuzz/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
for src in "$here"/fuzz/*_fuzz.cpp; do
  name="$(basename "$src" .cpp)"
  corpus="$build/corpus/$name"
  seeds="$here/fuzz/seeds/$name"
  mkdir -p "$corpus"
  dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  echo "fuzz: $name for ${seconds}s"
  if ! "$build/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/$name-" "${dirs[@]}" >"$build/$name.log" 2>&1; then
    tail -40 "$build/$name.log"
    echo "fuzz: $name FAILED (log: $build/$name.log)"
    status=1
  fi
done
exit "$status"
