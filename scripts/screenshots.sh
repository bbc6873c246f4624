#!/usr/bin/env bash
# Pictures of the main panels and the hardware about box, connected to the device simulator, for a
# person to look at. It runs the window tests of the release build (building them first), which
# check each window and, with ORRIS_SCREENSHOT_DIR set, save it as <folder>/<panel>.png. Under
# Xvfb with openbox (scripts/install-deps.sh) the windows are those a window manager has placed.
# Usage: scripts/screenshots.sh [folder]   (default: build/release/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
case "${1:-}" in
  -h|--help) sed -n '2,/^[^#]/{/^#/!q;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
esac
out=${1:-$root/build/release/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
scripts/build.sh release test_qt_windows devicesim orrisdeck
ORRIS_SCREENSHOT_DIR=$out ctest --test-dir build/release -R '^MainPanels[./]' -j "$(nproc)" --output-on-failure
echo "pictures in $out:"
ls "$out"
