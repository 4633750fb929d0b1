#!/usr/bin/env bash
# The desktop application's start and its bridge: the time from starting quillvane_app to the
# first paint of its page, and the round trip of 1,000 cortex_info invokes (p50, p95), measured by
# the bridge test page it carries (#bench) under a virtual X server with a session bus of its own;
# then the time from starting it to the first frame of its own page's shell (panes in place), as
# the shell probe of the test mode reports it.
#
#   bench/app_bench.sh [build folder]   (default: build)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; [ -f "$work/data/server.json" ] && kill "$(sed -n "s/.*\"pid\": *\([0-9]*\).*/\1/p" "$work/data/server.json")" 2>/dev/null; rm -rf "$work"' EXIT

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
export HOME="$work/home" QUILLVANE_CONFIG_DIR="$work/config" QUILLVANE_DATA_DIR="$work/data"
export QUILLVANE_CORTEX="$work/Cortex" QUILLVANE_EMBEDDINGS=off QUILLVANE_NO_UPDATE_CHECK=1
export QUILLVANE_APP_PAGE="/__test/index.html#bench" QUILLVANE_APP_SELFTEST=1
mkdir -p "$HOME"

run() {  # one start: prints "<start to first paint ms> <mean ms> <p50 ms> <p95 ms>"
  : >"$work/app.log"
  local started
  started="$(date +%s%3N)"
  dbus-run-session -- "$build/quillvane_app" >"$work/app.log" 2>&1 &
  local pid=$!
  for _ in $(seq 600); do grep -q '"p95_ms"' "$work/app.log" && break; sleep 0.1; done
  # The app, not dbus-run-session: then its bus ends cleanly and takes the keyring and
  # accessibility services it started along (ending dbus-run-session left them running).
  kill $(ps -o pid= --ppid "$pid") 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  local painted mean p50 p95
  painted="$(sed -n 's/.*"painted_at_ms":\([0-9.]*\).*/\1/p' "$work/app.log" | head -1)"
  mean="$(sed -n 's/.*"mean_ms":\([0-9.]*\).*/\1/p' "$work/app.log")"
  p50="$(sed -n 's/.*"p50_ms":\([0-9.]*\).*/\1/p' "$work/app.log")"
  p95="$(sed -n 's/.*"p95_ms":\([0-9.]*\).*/\1/p' "$work/app.log")"
  awk -v p="$painted" -v s="$started" -v m="$mean" -v a="$p50" -v b="$p95" \
    'BEGIN { printf "%.0f %.3f %.0f %.0f\n", p - s, m, a, b }'
}

# The page's clock has a resolution of one millisecond: p50 and p95 are whole milliseconds, the
# mean (1,000 calls in a row) is exact.
echo "start-to-first-paint-ms  invoke-mean-ms  invoke-p50-ms  invoke-p95-ms"
for _ in 1 2 3 4 5; do run; done

shell() {  # one start of the real page: "<start to shell drawn ms> <page load to shell drawn ms>"
  : >"$work/app.log"
  local started
  started="$(date +%s%3N)"
  QUILLVANE_APP_PAGE= dbus-run-session -- "$build/quillvane_app" >"$work/app.log" 2>&1 &
  local pid=$!
  for _ in $(seq 600); do grep -q 'QVSHELL {' "$work/app.log" && break; sleep 0.1; done
  kill $(ps -o pid= --ppid "$pid") 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  local painted since
  painted="$(sed -n 's/.*QVSHELL {"painted_at_ms":\([0-9.]*\).*/\1/p' "$work/app.log" | head -1)"
  since="$(sed -n 's/.*QVSHELL {.*"since_start_ms":\([0-9.]*\).*/\1/p' "$work/app.log" | head -1)"
  awk -v p="$painted" -v s="$started" -v n="$since" 'BEGIN { printf "%.0f %.0f\n", p - s, n }'
}

echo "start-to-shell-drawn-ms  page-load-to-shell-drawn-ms"
for _ in 1 2 3 4 5; do shell; done
