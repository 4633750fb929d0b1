#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang-16 and runs each for a bounded time; any crash
# or leak fails. FUZZ_SECONDS sets the time per target (default 30). FUZZ_RUNS instead runs each
# target for that many executions, without a time bound (the long run: FUZZ_RUNS=10000000), and
# FUZZ_TARGETS names the targets to run (default: all).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-fuzz"
seconds="${FUZZ_SECONDS:-30}"
cmake -S "$here/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-4}"
status=0
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
limit=(-max_total_time="$seconds")
[ -n "${FUZZ_RUNS:-}" ] && limit=(-runs="$FUZZ_RUNS")
for src in "$here"/fuzz/*_fuzz.cpp; do
  name="$(basename "$src" .cpp)"
  [ -z "${FUZZ_TARGETS:-}" ] || [[ " $FUZZ_TARGETS " == *" $name "* ]] || continue
  corpus="$build/corpus/$name"
  seeds="$here/fuzz/seeds/$name"
  mkdir -p "$corpus"
  dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  echo "fuzz: $name, ${limit[0]#-}"
  if ! "$build/$name" "${limit[@]}" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/$name-" "${dirs[@]}" >"$build/$name.log" 2>&1; then
    tail -40 "$build/$name.log"
    echo "fuzz: $name FAILED (log: $build/$name.log)"
    status=1
  else
    grep -E "^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)" "$build/$name.log" | tr '\n' ' ' || true
    echo
  fi
done
exit "$status"
