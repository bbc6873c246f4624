#!/usr/bin/env bash
# The whole test suite: installs what is missing, checks the formatting, then builds and tests
# the normal, AddressSanitizer + UndefinedBehaviorSanitizer and ThreadSanitizer configurations.
#
# Usage: scripts/test.sh [release|asan|tsan ...]   (default: all three: asan, release, tsan)
#   release  the normal build (build/release)
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer (build/asan)
#   tsan     ThreadSanitizer, without the Qt front ends (build/tsan)
# Each configuration is built into build/<name>, in the order given, and its tests run with ctest
# while the next configuration builds.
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

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"

logs=$(mktemp -d)
suites=()
# The test runs in the background are process groups of their own, ended with this script.
stop_suites() {
  local pid
  for pid in "${suites[@]}"; do
    kill -- "-$pid" 2>/dev/null || true
  done
  rm -rf "$logs"
}
trap stop_suites EXIT
trap 'exit 130' INT TERM

# CTest runs twice as many tests at once as there are cores: most of a test's time goes to waiting
# (on ports, the device's timers, the programs and X servers it starts), not to the processor.
jobs=$((2 * $(nproc)))

failed=()
# Runs one configuration's tests in the background; their output waits in a log until finish_tests.
start_tests() {
  setsid bash -c 'source scripts/run-ctest.sh && run_ctest "$1" "$2"' run-ctest "build/$1" "$jobs" \
    >"$logs/test-$1.log" 2>&1 &
  suites+=($!)
}

# Waits for one configuration's tests and prints their output.
finish_tests() {
  local status=0
  wait "$2" || status=$?
  echo "== test $1"
  cat "$logs/test-$1.log"
  if [ "$status" -ne 0 ]; then
    echo "== tests of $1 failed" >&2
    failed+=("$1")
  fi
}

# The configurations build one after another, each with every core. Since the tests mostly wait,
# each suite runs in the background from the end of its build on, beside the next build; the
# last one built (TSan by default, the shortest suite) runs alone. The outputs are printed at the
# end, in the order given.
for c in "${configs[@]}"; do
  echo "== build $c"
  scripts/build.sh "$c"
  echo "== test $c (in the background)"
  start_tests "$c"
done
for i in "${!configs[@]}"; do
  finish_tests "${configs[$i]}" "${suites[$i]}"
done
suites=()
if [ ${#failed[@]} -gt 0 ]; then
  echo "== tests failed in: ${failed[*]}" >&2
  exit 1
fi
echo "== all tests passed"
