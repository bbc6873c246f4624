#!/usr/bin/env bash
# The whole test suite: installs what is missing, checks the formatting, then builds and tests
# the normal, AddressSanitizer + UndefinedBehaviorSanitizer and ThreadSanitizer configurations.
#
# Usage: scripts/test.sh [release|asan|tsan ...]   (default: all three, in that order)
#   release  the normal build (build/release)
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer (build/asan)
#   tsan     ThreadSanitizer, without the Qt front ends (build/tsan)
# Each configuration is built into build/<name> and its tests run with ctest.
#
# The next configuration builds, at a lower priority, while the tests of the one before it run:
# the tests spend most of their time waiting on ports, threads and child processes.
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
clang-format --dry-run -Werror "${sources[@]}"

configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=(release asan tsan)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"

source scripts/run-ctest.sh

logs=$(mktemp -d)
background=
# A background build is a process group of its own, ended with this script.
stop_background() {
  if [ -n "$background" ]; then
    kill -- "-$background" 2>/dev/null || true
  fi
  rm -rf "$logs"
}
trap stop_background EXIT

start_build() {
  echo "== build $1 (in the background)"
  setsid nice -n 10 scripts/build.sh "$1" >"$logs/build-$1.log" 2>&1 &
  background=$!
}

finish_build() {
  local status=0
  wait "$background" || status=$?
  background=
  cat "$logs/build-$1.log"
  if [ "$status" -ne 0 ]; then
    echo "== build $1 failed" >&2
    exit "$status"
  fi
}

echo "== build ${configs[0]}"
scripts/build.sh "${configs[0]}"
for i in "${!configs[@]}"; do
  next=$((i + 1))
  if [ "$next" -lt ${#configs[@]} ]; then
    start_build "${configs[$next]}"
  fi
  echo "== test ${configs[$i]}"
  run_ctest "build/${configs[$i]}" "$(nproc)"
  if [ "$next" -lt ${#configs[@]} ]; then
    finish_build "${configs[$next]}"
  fi
done
echo "== all tests passed"
