#!/usr/bin/env bash
# Builds the tests with sanitizers (Debug builds in folders of their own) and runs them; any report
# fails the run:
#   address  the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, leaks
#            included (tests/lsan.supp lets through, by name, leaks inside third-party libraries);
#   thread   the tests that run threads against each other (host, serve, proxy, sync, lease,
#            events) under ThreadSanitizer.
# Usage: sanitize.sh [address|thread]... (both when none is named). SANITIZE_JOBS sets the
# parallelism (default: the number of cores).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${SANITIZE_JOBS:-$(nproc)}"

# The tests ThreadSanitizer runs, by suite: the host and its parts, the stdio server, the proxy and
# the engine behind it, sync, the embed lease and its renewal, the change events and the watcher,
# the desktop commands that wait on the host against the ones after them, and dictation's
# recordings (microphone, recognition and the sound server's own threads), a search's vector
# scan, whose threads run beside the keyword search, and the keyword search's pass split across
# threads.
thread_tests='^(HostServer|HostTraffic|HostLimits|HostStrangers|RouterTest|McpServiceTest|ChangeChannel|BlockingPool|Activity|ShutdownSignal|HostClient|HostDaemon|Host|HostSafety|ServeHost|Serve|StdioTransport|ClientSession|Proxy|Engine|SyncTest|LeaseTest|LeaseRowTest|LeaseRenewalTest|EmbeddingThreadsTest|MemoryConcurrency|BackgroundCheckpointTest|Watcher|WakeTest|Presence|Follower|WaitingCommands|EngineTest|DictationPasses|DictationLiveLoop|DictationSoundServer|VectorSearchTest|ScanCrew|BestChunks)\.'

build_and_test() {
  local kind="$1" build="$here/$2" sanitizers="$3" filter="$4"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLVANE_TESTS=ON -DQUILLVANE_BENCH=OFF \
    -DQUILLVANE_SANITIZE="$sanitizers" >/dev/null
  cmake --build "$build" -j "$jobs"
  local -a norandom=()
  # ThreadSanitizer needs its own address layout; without address randomisation it always gets it.
  if [ "$kind" = thread ] && setarch "$(uname -m)" -R true 2>/dev/null; then norandom=(setarch "$(uname -m)" -R); fi
  # Reports go to files, so that one from a program a test starts (the real binary of the
  # end-to-end tests) fails the run even when the test does not look at how that program ended.
  local reports="$build/sanitizer-reports"
  rm -rf "$reports" && mkdir -p "$reports"
  local status=0
  local log="log_path=$reports/report"
  # The web front-end's tests run no code of ours that a sanitizer sees, and the desktop window
  # (the App suites, and the tray's TrayWindow suite) under AddressSanitizer hangs before it shows, inside Mesa's GL set-up (a regexec that
  # never returns): the plain run has them. The desktop's commands run here all the same.
  ASAN_OPTIONS="$ASAN_OPTIONS:$log" UBSAN_OPTIONS="$UBSAN_OPTIONS:$log" TSAN_OPTIONS="$TSAN_OPTIONS:$log" \
    "${norandom[@]}" ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 -E '^(web_|App(Notes|SetUp|Dictation|Update)?\.|TrayWindow\.)' ${filter:+-R "$filter"} || status=1
  if compgen -G "$reports/report*" >/dev/null; then
    cat "$reports"/report*
    echo "sanitize: $kind: the reports above (in $reports)" >&2
    status=1
  fi
  return "$status"
}

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export TSAN_OPTIONS="suppressions=$here/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

kinds=("$@")
((${#kinds[@]})) || kinds=(address thread)
status=0
for kind in "${kinds[@]}"; do
  case "$kind" in
    address) build_and_test address build-asan address,undefined "" || status=1 ;;
    thread) build_and_test thread build-tsan thread "$thread_tests" || status=1 ;;
    *) echo "sanitize: unknown kind $kind (address or thread)" >&2; exit 2 ;;
  esac
done
exit "$status"
