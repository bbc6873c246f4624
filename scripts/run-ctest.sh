# Sourced by test.sh and stress-test.sh: exports the sanitizers' options, lists and runs one
# configuration's tests. A hand-run sanitizer test gets the same options by sourcing it too.
# Usage: source scripts/run-ctest.sh; list_tests BUILD_DIR; run_ctest BUILD_DIR JOBS
# ThreadSanitizer needs a narrower address-space layout than some kernels use. The test binaries
# list their cases when CTest first reads the build folder after a build (one binary after another),
# so both the listing and the run go under the same layout.
# AddressSanitizer's processes do not symbolize their stacks: a process whose only leaks are the
# system libraries' suppressed ones (every process that starts Qt has some) would otherwise read
# the sanitizer library's own debug information to match them, about a third of a short test's
# time. A run with failures runs its failed cases again, symbolized, for readable reports; the
# first run's result stands.

# The options of every sanitizer run, in one place; the suppression files lie beside this file.
orris_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:suppressions=$orris_scripts/asan.supp"
export LSAN_OPTIONS="suppressions=$orris_scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$orris_scripts/tsan.supp"

# Runs a CTest command line for the configuration of build folder $1.
ctest_in() {
  local dir=$1
  shift
  case "$(basename "$dir")" in
    tsan)
      if command -v setarch >/dev/null; then
        setarch "$(uname -m)" -R "$@"
      else
        "$@"
      fi
      ;;
    asan)
      ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}symbolize=0" "$@"
      ;;
    *)
      "$@"
      ;;
  esac
}

# Lets the test binaries of a fresh build list their cases, without running any; run_ctest then
# finds the lists up to date. test.sh calls it as soon as a build ends, beside the next build.
list_tests() {
  ctest_in "$1" ctest --test-dir "$1" -N >/dev/null
}

run_ctest() {
  local dir=$1 jobs=$2 status=0
  local run=(ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600)
  ctest_in "$dir" "${run[@]}" || status=$?
  if [ "$status" -ne 0 ] && [ "$(basename "$dir")" = asan ]; then
    echo "== the failed cases of $dir again, with symbolized reports"
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}symbolize=1" "${run[@]}" --rerun-failed || true
  fi
  return "$status"
}
