#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test both programs.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-qpa-plugins libgl-dev libxcb1-dev
  libqcustomplot-dev libqcustomplot2.1-qt6
  libgtest-dev googletest libgmock-dev libbenchmark-dev
  clang-format-16 clang-tidy-16 lld clang libclang-rt-14-dev
  xvfb openbox xauth x11-utils imagemagick fonts-dejavu-core xdotool xclip locales
  socat xdg-utils poppler-utils
  python3 python3-numpy
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
