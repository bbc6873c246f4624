#!/usr/bin/env bash
# The whole test suite: installs what is missing, checks the formatting, then builds and tests
# the normal, AddressSanitizer + UndefinedBehaviorSanitizer and ThreadSanitizer configurations.
#
# Usage: scripts/test.sh [release|asan|tsan ...]   (default: all three, in that order)
#   release  the normal build (build/release)
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer (build/asan)
#   tsan     ThreadSanitizer, without the Qt front ends (build/tsan)
# Each configuration is built whole into build/<name>, then its tests run with ctest.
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
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
if [ ${#sources[@]} -gt 0 ]; then
  clang-format --dry-run -Werror "${sources[@]}"
fi

configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=(release asan tsan)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp"

# ThreadSanitizer needs a narrower address-space layout than some kernels use.
run_tests() {
  local dir=$1
  if [ "$(basename "$dir")" = tsan ] && command -v setarch >/dev/null; then
    setarch "$(uname -m)" -R ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --timeout 600
  else
    ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure --timeout 600
  fi
}

for c in "${configs[@]}"; do
  echo "== build $c"
  scripts/build.sh "$c"
  echo "== test $c"
  run_tests "build/$c"
done
echo "== all tests passed"
