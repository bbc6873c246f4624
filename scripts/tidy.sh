#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the C and C++ sources, with a compilation
# database of its own in build/tidy (configured only: Clang, each file compiled as itself).
# Usage: scripts/tidy.sh [--all | --since REV]
#   (none)       the sources changed since the branch left main (git merge-base HEAD main), and
#                those that include a changed header; the whole tree where there is no main or
#                HEAD is main itself
#   --all        every source
#   --since REV  the sources changed since REV
# Exit status 1 when a check reports anything.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  -h|--help) sed -n '2,/^[^#]/{/^#/!q;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
esac
tidy=${CLANG_TIDY:-clang-tidy-16}
if ! command -v "$tidy" >/dev/null; then
  echo "tidy: $tidy is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

base=
case "${1:-}" in
  --all) ;;
  --since) base=${2:?--since takes a revision} ;;
  "")
    if main=$(git merge-base HEAD main 2>/dev/null) && [ "$main" != "$(git rev-parse HEAD)" ]; then
      base=$main
    fi
    ;;
  *) echo "tidy: unknown option $1 (see --help)" >&2; exit 2 ;;
esac

if [ -n "$base" ]; then
  mapfile -t changed < <(git diff --name-only --diff-filter=d "$base" -- '*.cpp' '*.c' '*.h')
  sources=()
  for f in "${changed[@]}"; do
    case "$f" in
      *.h) # the sources that include it by its name
        while IFS= read -r s; do sources+=("$s"); done < <(git grep -l -F "$(basename "$f")\"" -- '*.cpp' '*.c') ;;
      *) sources+=("$f") ;;
    esac
  done
  what="the sources changed since $(git rev-parse --short "$base")"
else
  mapfile -t sources < <(git ls-files '*.cpp' '*.c')
  what="every source"
fi
mapfile -t sources < <(printf '%s\n' "${sources[@]}" | sort -u | sed '/^$/d')
if [ ${#sources[@]} -eq 0 ]; then
  echo "tidy: nothing to check ($what: none)"
  exit 0
fi

cmake -S . -B build/tidy -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_UNITY_BUILD=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
# Only what the build compiles has its flags in the database.
mapfile -t sources < <(python3 - build/tidy/compile_commands.json "$PWD" "${sources[@]}" <<'PY'
import json, os, sys
known = {os.path.realpath(e["file"]) for e in json.load(open(sys.argv[1]))}
for s in sys.argv[3:]:
    if os.path.realpath(os.path.join(sys.argv[2], s)) in known:
        print(s)
PY
)
echo "tidy: $what, ${#sources[@]} files"
printf '%s\0' "${sources[@]}" | xargs -0 -n 4 -P "$(nproc)" "$tidy" -p build/tidy --quiet
