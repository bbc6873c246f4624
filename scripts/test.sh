#!/usr/bin/env bash
# The whole test suite: installs what is missing, checks the formatting, then builds and tests
# the normal, AddressSanitizer + UndefinedBehaviorSanitizer and ThreadSanitizer configurations.
#
# Usage: scripts/test.sh [release|asan|tsan ...]   (default: all three: asan, release, tsan)
#   release  the normal build (build/release)
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer (build/asan)
#   tsan     ThreadSanitizer, without the Qt front ends (build/tsan)
# Each configuration is built into build/<name>, in the order given, each with every core. Then the
# tests run with ctest: AddressSanitizer's alone, then the others side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

for c in "$@"; do
  case "$c" in
    release|asan|tsan) ;;
    -h|--help) sed -n '2,/^[^#]/{/^#/!q;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "test.sh: unknown configuration $c (see --help)" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh

echo "== formatting"
# The list of sources to check is git's: outside a git checkout there is none, and a check of
# nothing would pass silently.
if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" != "$root" ]; then
  echo "formatting: $root is not a git checkout, so there is no list of sources to check" >&2
  exit 1
fi
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
if [ ${#sources[@]} -eq 0 ]; then
  echo "formatting: git lists no C or C++ source in $root" >&2
  exit 1
fi
# The formatter the check runs: the one version the tree is formatted with, since versions format
# some constructs differently (scripts/install-deps.sh installs it). CLANG_FORMAT names another.
clang_format=${CLANG_FORMAT:-clang-format-16}
if ! command -v "$clang_format" >/dev/null; then
  echo "formatting: $clang_format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
printf '%s\0' "${sources[@]}" | xargs -0 -n 32 -P "$(nproc)" "$clang_format" --dry-run -Werror
# clang-tidy's checks (.clang-tidy) over the sources this branch changed (the whole tree on main).
scripts/tidy.sh

configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=(asan release tsan)

# The sanitizers' options, exported for every build's and test run's process.
source scripts/run-ctest.sh

logs=$(mktemp -d)
suites=()
# The builds and test runs in the background are process groups of their own, ended with this script.
stop_suites() {
  local pid
  for pid in "${suites[@]}"; do
    kill -- "-$pid" 2>/dev/null || true
  done
  rm -rf "$logs"
}
trap stop_suites EXIT
trap 'exit 130' INT TERM

# CTest runs as many tests at once as there are cores. Most tests spend much of their time waiting
# (on ports, the device's timers, the programs and X servers they start), but on a virtual machine
# whose processes are costly to start and to map, more tests at once than cores, or tests beside a
# build, cost more processor time than they win in waiting.
jobs=$(nproc)

failed=()
declare -A suite_of
# Runs one configuration's tests in the background; their output waits in a log until finish_tests.
start_tests() {
  setsid bash -c 'source scripts/run-ctest.sh && run_ctest "$1" "$2"' run-ctest "build/$1" "$jobs" \
    >"$logs/test-$1.log" 2>&1 &
  suites+=($!)
  suite_of[$1]=$!
}

# Waits for one configuration's tests; with print, prints their output.
finish_tests() {
  local status=0
  wait "${suite_of[$1]}" || status=$?
  [ -e "$logs/status-$1" ] || echo "$status" >"$logs/status-$1"
  [ "${2:-}" = print ] || return 0
  echo "== test $1"
  cat "$logs/test-$1.log"
  if [ "$(cat "$logs/status-$1")" -ne 0 ]; then
    echo "== tests of $1 failed" >&2
    failed+=("$1")
  fi
}

# Builds one configuration in the background, its output on ours with the configuration's name in
# front, then lists its tests. It also tells when the next build may start: $logs/tail-<name> is
# created once this build has reached its last jobs.
#
# How it sees that: NINJA_STATUS makes ninja start each line of its output with
# "[finished/total running] ", and the loop reads every line. The build is in its tail once fewer jobs
# run than there are cores (some core is idle) and no more than twice as many jobs as cores are
# left (its last compile units and links, which the next build's first compiles can run beside).
# The lines of the steps in which CMake checks its build files first ("Re-checking globbed
# directories...", "Re-running CMake...") count their own two steps, not the build's, and are
# skipped. Should ninja ever print its status otherwise, no line matches and the tail file never
# appears: the next build then waits for this one to end, which is slower but never wrong.
start_build() {
  setsid bash -c '
    set -o pipefail
    NINJA_STATUS="[%f/%t %r] " scripts/build.sh "$1" 2>&1 | while IFS= read -r line; do
      printf "%s: %s\n" "$1" "$line"
      [[ $line =~ ^\[([0-9]+)/([0-9]+)\ ([0-9]+)\]\ (.*) ]] || continue
      finished=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]} running=${BASH_REMATCH[3]}
      [[ ${BASH_REMATCH[4]} == Re-* ]] && continue
      if ((finished > 0 && running < $2 && total - finished <= 2 * $2)); then
        : >"$3/tail-$1"
      fi
    done || exit # the status of build.sh, through pipefail: a failed build ends here
    # The test binaries list their cases now, beside the next build, rather than one after another
    # when their tests start; a binary that cannot list them fails there.
    source scripts/run-ctest.sh
    list_tests "build/$1" || true' start-build "$1" "$(nproc)" "$logs" &
  suites+=($!)
  build_of[$1]=$!
}

# Waits until the build of $1 has reached its last jobs, or has ended.
wait_for_tail() {
  while [ ! -e "$logs/tail-$1" ] && kill -0 "${build_of[$1]}" 2>/dev/null; do
    sleep 0.2
  done
}

# Waits for the build of $1 to end; a failed build ends this script.
finish_build() {
  if ! wait "${build_of[$1]}"; then
    echo "== build $1 failed" >&2
    exit 1
  fi
}

# The configurations build one after another, each with every core; the next one starts once the
# build before it has reached its last jobs, so that no core waits for them. Then the tests run: the
# AddressSanitizer tests alone (their processes are the heaviest to start and to end, and beside
# a build or another suite they take twice as long), from the last build's last jobs on, then the
# other configurations' side by side. The outputs are printed at the end, in the order given.
declare -A build_of
previous=
for c in "${configs[@]}"; do
  [ -z "$previous" ] || wait_for_tail "$previous"
  echo "== build $c"
  start_build "$c"
  previous=$c
done
wait_for_tail "$previous"
asan=
for c in "${configs[@]}"; do
  if [ "$c" = asan ]; then
    asan=$c
    finish_build "$c"
    echo "== test $c"
    start_tests "$c"
  fi
done
for c in "${configs[@]}"; do
  [ "$c" = "$asan" ] || finish_build "$c"
done
[ -z "$asan" ] || finish_tests "$asan"
for c in "${configs[@]}"; do
  if [ "$c" != asan ]; then
    echo "== test $c (beside the others)"
    start_tests "$c"
  fi
done
for c in "${configs[@]}"; do
  finish_tests "$c" print
done
suites=()
if [ ${#failed[@]} -gt 0 ]; then
  echo "== tests failed in: ${failed[*]}" >&2
  exit 1
fi
echo "== all tests passed"
