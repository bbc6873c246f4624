#!/usr/bin/env bash
# The whole suite under load: builds the configurations, then runs each one's tests N times in a
# row while 2 x nproc CPU hogs run, and prints a pass/fail count for every run.
# Usage: scripts/stress-test.sh [-n RUNS] [-j JOBS] [release|asan|tsan ...]
#   RUNS defaults to 10, JOBS (ctest's parallel jobs) to nproc as in test.sh; the
#   configurations to all three. The exit status is 0 only when every run of every one passed.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=10
jobs=$(nproc)
while getopts "n:j:h" opt; do
  case "$opt" in
    n) runs=$OPTARG ;;
    j) jobs=$OPTARG ;;
    h) sed -n '2,/^[^#]/{/^#/!q;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "stress-test.sh: see -h for the options" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
case "$runs" in '' | *[!0-9]* | 0) echo "RUNS must be a positive number: $runs" >&2; exit 2 ;; esac
case "$jobs" in '' | *[!0-9]* | 0) echo "JOBS must be a positive number: $jobs" >&2; exit 2 ;; esac

configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=(release asan tsan)
for c in "${configs[@]}"; do
  case "$c" in release | asan | tsan) ;; *) echo "unknown configuration: $c" >&2; exit 2 ;; esac
done

# The sanitizers' options, the same as scripts/test.sh's, and the test runs.
source scripts/run-ctest.sh

# Built first, without the hogs: the load is for the tests.
for c in "${configs[@]}"; do
  echo "== build $c"
  scripts/build.sh "$c"
done

logs=$(mktemp -d)
hogs=()
stop_hogs() {
  local pid
  for pid in "${hogs[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${hogs[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  hogs=()
}
trap stop_hogs EXIT
trap 'exit 130' INT TERM

hogCount=$((2 * $(nproc)))
echo "== starting $hogCount CPU hogs"
for _ in $(seq "$hogCount"); do
  # A busy loop of the shell itself: no program to install, ends with its process.
  bash -c 'while :; do :; done' &
  hogs+=($!)
done

failedRuns=0
summary=()
for c in "${configs[@]}"; do
  for run in $(seq "$runs"); do
    log="$logs/$c-$run.log"
    start=$SECONDS
    if run_ctest "build/$c" "$jobs" >"$log" 2>&1; then
      status=PASS
    else
      status=FAIL
      failedRuns=$((failedRuns + 1))
    fi
    # ctest's own tally of the run: "100% tests passed, 0 tests failed out of 512" (an ASan run
    # with failures runs them again, and that tally comes after it).
    tally=$(grep -E '^[0-9]+% tests passed' "$log" | head -n 1 || true)
    line=$(printf '%-7s run %2d/%d  %s  %4ds  %s' "$c" "$run" "$runs" "$status" $((SECONDS - start)) "${tally:-no ctest summary}")
    echo "$line"
    summary+=("$line")
    if [ "$status" = FAIL ]; then
      sed -n '/The following tests FAILED/,$p' "$log" | sed 's/^/    /'
      echo "    full log: $log"
    fi
  done
done

stop_hogs
echo "== summary ($hogCount CPU hogs, ctest -j $jobs)"
printf '%s\n' "${summary[@]}"
total=$((${#configs[@]} * runs))
echo "== $((total - failedRuns)) of $total runs passed"
[ "$failedRuns" -eq 0 ] && rm -rf "$logs"
[ "$failedRuns" -eq 0 ]
