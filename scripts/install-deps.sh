#!/usr/bin/env bash
# Installs the Debian packages that building, running, testing, benchmarking and checking
# the Debian package need.
# Quick when everything is present: it only asks dpkg.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  fonts-liberation
  xvfb xauth xdotool imagemagick python3-pyatspi at-spi2-core dbus
  dos2unix hyperfine e2fsprogs time
  libattr1-dev libacl1-dev bindfs fuse3
  strace inotify-tools acl attr
  debootstrap lintian desktop-file-utils appstream groff-base man-db
  # The Windows build (mingw-w64 with posix threads, GoogleTest's sources) and its tests
  # under Wine.
  g++-mingw-w64-x86-64-posix googletest wine64
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
