#!/usr/bin/env bash
# The whole test suite: installs what is missing, checks the formatting, then builds and tests
# the normal, AddressSanitizer + UndefinedBehaviorSanitizer and ThreadSanitizer configurations.
# Usage: scripts/test.sh [release|asan|tsan ...]   (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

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
