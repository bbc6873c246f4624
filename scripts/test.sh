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
printf '%s\0' "${sources[@]}" | xargs -0 -n 32 -P "$(nproc)" clang-format --dry-run -Werror

configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=(asan release tsan)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:suppressions=$root/scripts/asan.supp"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"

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
# front, and lists its tests. Once its build runs fewer jobs than there are cores and has no more
# than twice as many left (its last compile units and links), it creates $logs/tail-<name>: the
# next build may start.
start_build() {
  setsid bash -c '
    set -o pipefail
    NINJA_STATUS="[%f/%t %r] " scripts/build.sh "$1" 2>&1 | while IFS= read -r line; do
      printf "%s: %s\n" "$1" "$line"
      # [finished/total running]; CMake'"'"'s own steps, which check the build files first, do not count.
      [[ $line =~ ^\[([0-9]+)/([0-9]+)\ ([0-9]+)\]\ (.*) ]] || continue
      finished=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]} running=${BASH_REMATCH[3]}
      [[ ${BASH_REMATCH[4]} == Re-* ]] && continue
      if ((finished > 0 && running < $2 && total - finished <= 2 * $2)); then
        : >"$3/tail-$1"
      fi
    done || exit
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
