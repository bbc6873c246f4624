#!/usr/bin/env bash
# Configures and builds one configuration: release (default), asan or tsan; everything, or only the
# targets named after it (e.g. `scripts/build.sh release app`: what scripts/run.sh runs).
# Usage: scripts/build.sh [release|asan|tsan] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
config=${1:-release}
[ $# -gt 0 ] && shift
targets=()
for t in "$@"; do targets+=(--target "$t"); done
case "$config" in
  release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DORRIS_SANITIZE=address -DORRIS_WITH_BENCH=OFF) ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=Debug -DORRIS_SANITIZE=thread -DORRIS_WITH_QT=OFF -DORRIS_WITH_BENCH=OFF) ;;
  *) echo "unknown configuration: $config" >&2; exit 2 ;;
esac
cmake -S . -B "build/$config" -G Ninja "${args[@]}" >/dev/null
cmake --build "build/$config" -j "$(nproc)" "${targets[@]}"
