#!/usr/bin/env bash
# The lists are reached by name (declare -n), which shellcheck does not follow.
# shellcheck disable=SC2034
# Installs the Debian packages that one or more purposes need, only those missing.
# Usage: install-deps.sh PURPOSE...    e.g. install-deps.sh build test
# Quick when everything is present: it only asks dpkg.
set -euo pipefail

# One list per purpose; a purpose's list holds only what it adds to the ones the Makefile
# names with it. A new purpose is one more list here and one more line in purposes.

# Compiling the window and zentrova-cli, and running the window.
build=(
  build-essential cmake ninja-build
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  libattr1-dev libacl1-dev
  pkg-config libgit2-dev libeditorconfig-dev
  fonts-liberation
)

# Every test of ctest, on top of build: Google Test, chattr for files even root cannot
# change, bindfs (FUSE) for the same file seen under two device numbers, strace for faults
# injected into system calls, inotifywait, the ACL and extended-attribute tools, and git,
# editorconfig and pre-commit to hold the project rules against, and a JSON-schema validator
# for the SARIF output.
test=(
  libgtest-dev libgmock-dev
  e2fsprogs bindfs fuse3
  strace inotify-tools acl attr
  git editorconfig pre-commit
  python3 python3-jsonschema
)

# make fuzz: libFuzzer comes with clang.
fuzz=(
  clang libclang-rt-dev
)

# make bench, on top of build and test: Google Benchmark and the tools it times against.
bench=(
  libbenchmark-dev
  dos2unix hyperfine time
)

# make package and package-check, on top of build and test: the Release build of every
# target (benchmarks included), lintian, the validators and the clean Debian 12 root.
package=(
  libbenchmark-dev
  debootstrap lintian desktop-file-utils appstream groff-base man-db
)

# make windows and windows-test: mingw-w64 with posix threads, GoogleTest's sources for the
# cross-built tests, Wine to run them, dpkg-dev for `apt-get source` of the rules libraries
# (scripts/windows-rules-libs.sh), util-linux for the tests' private mounts and git, which
# the tests of the project rules hold them against.
windows=(
  cmake ninja-build
  g++-mingw-w64-x86-64-posix googletest wine64
  dpkg-dev util-linux git
)

# Source packages (apt-get source) a purpose builds from: libgit2 and editorconfig-core,
# cross-built for Windows; they need a deb-src entry beside the binary ones.
windows_sources=(libgit2 editorconfig-core)

# make format.
format=(
  clang-format
)

# Trying the window by hand on a virtual display: screenshots, scripted input and what
# screen readers see (AT-SPI).
gui=(
  xvfb xauth xdotool imagemagick
  python3-pyatspi at-spi2-core dbus
)

purposes=(build test fuzz bench package windows format gui)

usage() {
  echo "usage: $0 PURPOSE...   (${purposes[*]}, or all)" >&2
  exit 2
}
(($# > 0)) || usage

[[ " $* " == *" all "* ]] && set -- "${purposes[@]}"
wanted=()
for purpose in "$@"; do
  [[ " ${purposes[*]} " == *" $purpose "* ]] || usage
  declare -n list=$purpose
  wanted+=("${list[@]}")
  unset -n list
done

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi

# The deb-src entry of Debian 12, in the deb822 form of the machine's own debian.sources, added
# once for a purpose that builds from source packages.
src_list=/etc/apt/sources.list.d/zentrova-deb-src.sources
if [[ " $* " == *" windows "* && ! -f $src_list ]] && ! apt-cache showsrc libgit2 2>/dev/null | grep -q '^Package:'; then
  echo "Adding the Debian 12 source packages to apt ($src_list)"
  "${sudo_cmd[@]}" tee "$src_list" >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  "${sudo_cmd[@]}" apt-get update -qq
fi

missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" || " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing for $*: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
