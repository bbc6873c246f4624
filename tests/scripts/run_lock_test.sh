#!/usr/bin/env bash
# scripts/run.sh keeps its run folder to one run at a time: a second run.sh on the same folder stops
# at once with a line that names the folder and the first one's process, before it installs,
# builds or deletes anything; the lock ends with the run.sh that holds it, not with what it started.
# run.sh runs from a tree of the test's own, whose install step is a stand-in that waits for the
# test's word and leaves a program running behind it.
# Usage: run_lock_test.sh <source folder>
set -euo pipefail
src=${1:?usage: run_lock_test.sh <source folder>}
work=$(mktemp -d)
first=
cleanup() {
  touch "$work/go"
  [ -z "$first" ] || wait "$first" 2>/dev/null || true
  [ ! -e "$work/leftovers" ] || xargs kill < "$work/leftovers" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

root=$work/tree
mkdir -p "$root/scripts"
cp "$src/scripts/run.sh" "$root/scripts/run.sh"
# The install step: says it ran, starts a program that outlives it (as run.sh's simulator and
# Orrisdeck do), waits for "go" and ends with 3, so that run.sh ends there.
cat > "$root/scripts/install-deps.sh" <<STUB
#!/usr/bin/env bash
echo installing >> "$work/installs"
sleep 300 > /dev/null 2>&1 &
echo \$! >> "$work/leftovers"
while [ ! -e "$work/go" ]; do sleep 0.05; done
exit 3
STUB
chmod +x "$root/scripts/install-deps.sh"
run=$root/build/release/run
mkdir -p "$run"
echo "first run's lines" > "$run/devicesim.transcript"

bash "$root/scripts/run.sh" > "$work/first.out" 2>&1 &
first=$!
for _ in $(seq 400); do
  [ -s "$work/installs" ] && break
  sleep 0.05
done
[ -s "$work/installs" ] || fail "the first run.sh did not reach its install step"

# The second one, while the first runs.
set +e
timeout 120 bash "$root/scripts/run.sh" > "$work/second.out" 2> "$work/second.err"
code=$?
set -e
[ "$code" -eq 1 ] || fail "the second run.sh ended with $code, not 1: $(cat "$work/second.err")"
[ "$(wc -l < "$work/second.err")" -eq 1 ] || fail "not one line: $(cat "$work/second.err")"
grep -qF "the run folder $run is in use by another run.sh (process $first)" "$work/second.err" ||
  fail "the line does not name the folder and the first run.sh: $(cat "$work/second.err")"
[ "$(wc -l < "$work/installs")" -eq 1 ] || fail "the second run.sh went on to install"
[ "$(cat "$run/devicesim.transcript")" = "first run's lines" ] || fail "the first run's transcript is gone"

# The first one ends; the program its install step left behind still runs, and does not hold the
# folder: the next run.sh goes on.
touch "$work/go"
set +e
wait "$first"
code=$?
set -e
[ "$code" -eq 3 ] || fail "the first run.sh ended with $code, not 3: $(cat "$work/first.out")"
kill -0 "$(head -n1 "$work/leftovers")" || fail "the left-behind program is gone"
set +e
timeout 120 bash "$root/scripts/run.sh" > "$work/third.out" 2>&1
code=$?
set -e
[ "$code" -eq 3 ] || fail "the next run.sh ended with $code, not 3: $(cat "$work/third.out")"
[ "$(wc -l < "$work/installs")" -eq 2 ] || fail "the next run.sh did not reach its install step"
echo PASS
