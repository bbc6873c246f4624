# Sourced by test.sh and stress-test.sh: runs one configuration's tests.
# Usage: run_ctest BUILD_DIR JOBS
# ThreadSanitizer needs a narrower address-space layout than some kernels use. The test binaries
# list their cases when CTest runs, so the listing runs under the same layout.
run_ctest() {
  local dir=$1 jobs=$2
  if [ "$(basename "$dir")" = tsan ] && command -v setarch >/dev/null; then
    setarch "$(uname -m)" -R ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
  else
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
  fi
}
