#!/usr/bin/env bash
# Configures and builds one configuration: release (default), asan or tsan; everything, or only the
# targets named after it (e.g. `scripts/build.sh release app`: what scripts/run.sh runs).
# Usage: scripts/build.sh [release|asan|tsan] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  -h|--help) sed -n '2,/^[^#]/{/^#/!q;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
esac
config=${1:-release}
[ $# -gt 0 ] && shift
targets=()
for t in "$@"; do targets+=(--target "$t"); done
# The sanitizer builds, which are for testing only, compile with Clang where it is installed with
# its sanitizer run-time libraries (scripts/install-deps.sh installs both): it compiles their
# unoptimised, instrumented code in about a quarter less time than GCC. The normal build stays with GCC.
clang=()
if command -v clang >/dev/null && command -v clang++ >/dev/null &&
  [ -e "$(clang++ -print-file-name="libclang_rt.$config-$(uname -m).a" 2>/dev/null)" ]; then
  clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
case "$config" in
  release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DORRIS_SANITIZE=address -DORRIS_WITH_BENCH=OFF "${clang[@]}") ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=Debug -DORRIS_SANITIZE=thread -DORRIS_WITH_QT=OFF -DORRIS_WITH_BENCH=OFF "${clang[@]}") ;;
  *) echo "unknown configuration: $config" >&2; exit 2 ;;
esac
cmake -S . -B "build/$config" -G Ninja "${args[@]}" >/dev/null
cmake --build "build/$config" -j "$(nproc)" "${targets[@]}"
