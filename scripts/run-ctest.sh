# Sourced by test.sh and stress-test.sh: runs one configuration's tests.
# Usage: run_ctest BUILD_DIR JOBS
# ThreadSanitizer needs a narrower address-space layout than some kernels use. The test binaries
# list their cases when CTest runs, so the listing runs under the same layout.
# AddressSanitizer's processes do not symbolize their stacks: a process whose only leaks are the
# system libraries' suppressed ones (every process that starts Qt has some) would otherwise read
# the sanitizer library's own debug information to match them, about a third of a short test's
# time. A run with failures runs its failed cases again, symbolized, for readable reports; the
# first run's result stands.
run_ctest() {
  local dir=$1 jobs=$2 status=0
  local run=(ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600)
  case "$(basename "$dir")" in
    tsan)
      if command -v setarch >/dev/null; then
        run=(setarch "$(uname -m)" -R "${run[@]}")
      fi
      "${run[@]}"
      ;;
    asan)
      ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}symbolize=0" "${run[@]}" || status=$?
      if [ "$status" -ne 0 ]; then
        echo "== the failed cases of $dir again, with symbolized reports"
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}symbolize=1" "${run[@]}" --rerun-failed || true
      fi
      return "$status"
      ;;
    *)
      "${run[@]}"
      ;;
  esac
}
