#!/usr/bin/env bash
# The main job: builds what is missing and starts Orrisdeck from its application folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
cd build/release/app
exec ./orrisdeck "$@"
