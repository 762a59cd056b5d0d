#!/usr/bin/env bash
# Cross-builds, for the Windows zentrova-cli, the libraries its project rules stand on:
# libgit2 and libeditorconfig with what they need (zlib, PCRE2, http-parser), from Debian 12's
# own source packages (apt-get source, Debian's patches applied), static, with mingw-w64.
# libgit2 is built without any network transport that needs more than itself: no HTTPS, no
# SSH, no GSSAPI, no NTLM, no WinHTTP. Everything lands in OUT/prefix; a finished OUT is
# left as it is, so only the first build of a build folder fetches and compiles.
# Usage: windows-rules-libs.sh OUT [JOBS]
set -euo pipefail

out=$(realpath -m "$1")
jobs=${2:-8}
root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
host=x86_64-w64-mingw32
prefix=$out/prefix
packages=(zlib pcre2 http-parser libgit2 editorconfig-core)
stamp=$prefix/.built-from
# Changed with anything below that changes what gets built, so that a build folder made by an
# earlier recipe builds again.
recipe="recipe 2: libeditorconfig opens files through zentrova_editorconfig_fopen"

if [[ -f $stamp ]] && grep -qxF "$recipe" "$stamp"; then
  exit 0
fi
rm -rf "$prefix" "$out/build"
mkdir -p "$out/src" "$out/build" "$prefix/include" "$prefix/lib"

# Unpacks a downloaded source package by hand when a component tarball is missing from the
# mirror (editorconfig-core's orig-tests, the tests of its own command line, which nothing
# here builds): the main tarball, Debian's folder, then Debian's patches in order; a patch
# that only touches the missing tests is left out.
unpack_by_hand() {
  local package=$1 orig debian folder patch
  orig=$(find "$out/src" -maxdepth 1 -name "${package}_*.orig.tar.*" ! -name '*.orig-*' | head -n 1)
  debian=$(find "$out/src" -maxdepth 1 -name "${package}_*.debian.tar.*" | head -n 1)
  [[ -n $orig && -n $debian ]] || return 1
  folder=$out/src/$package-$(basename "$orig" | sed -E "s/^${package}_(.*)\.orig\.tar\..*/\1/")
  mkdir -p "$folder"
  tar xf "$orig" -C "$folder" --strip-components=1
  tar xf "$debian" -C "$folder"
  if [[ -f $folder/debian/patches/series ]]; then
    while read -r patch; do
      [[ -n $patch && $patch != \#* ]] || continue
      if ! grep '^+++ ' "$folder/debian/patches/$patch" | grep -qv '^+++ b/tests/'; then
        [[ -f $folder/tests/CMakeLists.txt ]] || continue
      fi
      patch -d "$folder" -p1 -s --batch <"$folder/debian/patches/$patch" >&2
    done <"$folder/debian/patches/series"
  fi
  echo "$folder"
}

# The source of one package, unpacked once into src/<package>-<version>. The newest version
# first; a mirror that lacks a security update's files still has the release's own.
fetch() {
  local package=$1 folder tries version
  folder=$(find "$out/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
  if [[ -n $folder ]]; then
    echo "$folder"
    return
  fi
  for tries in 1 2 3; do
    for version in "$package" "$package/bookworm"; do
      if (cd "$out/src" && apt-get source -qq "$version" >"$out/src/$package.log" 2>&1); then
        find "$out/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1
        return
      fi
      if unpack_by_hand "$package"; then
        return
      fi
      find "$out/src" -mindepth 1 -maxdepth 1 -name "${package}_*" -delete
    done
  done
  echo "apt-get source $package failed (is the deb-src entry of scripts/install-deps.sh" \
    "windows there?):" >&2
  cat "$out/src/$package.log" >&2
  exit 1
}

cmake_build() {
  local name=$1 source=$2
  shift 2
  cmake -S "$source" -B "$out/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_POLICY_DEFAULT_CMP0074=NEW -DBUILD_SHARED_LIBS=OFF "$@" >"$out/build/$name.log" 2>&1 ||
    { cat "$out/build/$name.log" >&2; exit 1; }
  cmake --build "$out/build/$name" -j "$jobs" >>"$out/build/$name.log" 2>&1 &&
    cmake --install "$out/build/$name" >>"$out/build/$name.log" 2>&1 ||
    { tail -n 60 "$out/build/$name.log" >&2; exit 1; }
}

echo "Cross-building the project rules' libraries for Windows in $out (once per build folder)"

zlib=$(fetch zlib)
# Debian's zlib source leaves out the Windows makefiles: its library is the C files at the top.
mkdir -p "$out/build/zlib"
for c in "$zlib"/*.c; do
  "$host-gcc-posix" -O2 -c "$c" -o "$out/build/zlib/$(basename "$c" .c).o"
done
"$host-ar" rcs "$prefix/lib/libz.a" "$out/build/zlib"/*.o
cp "$zlib/zlib.h" "$zlib/zconf.h" "$prefix/include/"

pcre2=$(fetch pcre2)
cmake_build pcre2 "$pcre2" -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
  -DPCRE2_SUPPORT_JIT=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF \
  -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF

http_parser=$(fetch http-parser)
"$host-gcc-posix" -O2 -c "$http_parser/http_parser.c" -o "$out/build/http_parser.o"
"$host-ar" rcs "$prefix/lib/libhttp_parser.a" "$out/build/http_parser.o"
cp "$http_parser/http_parser.h" "$prefix/include/"

libgit2=$(fetch libgit2)
cmake_build libgit2 "$libgit2" -DBUILD_TESTS=OFF -DBUILD_CLI=OFF -DBUILD_EXAMPLES=OFF \
  -DUSE_HTTPS=OFF -DUSE_SSH=OFF -DUSE_GSSAPI=OFF -DUSE_NTLMCLIENT=OFF -DUSE_WINHTTP=OFF \
  -DUSE_ICONV=OFF -DUSE_BUNDLED_ZLIB=OFF -DUSE_HTTP_PARSER=system -DREGEX_BACKEND=pcre2 \
  -DUSE_SHA1=CollisionDetection -DUSE_SHA256=Builtin -DSTATIC_CRT=ON \
  -DZLIB_ROOT="$prefix" -DCMAKE_C_FLAGS=-DPCRE2_STATIC

editorconfig=$(fetch editorconfig-core)
# Its fopen takes the ANSI code page and no path past MAX_PATH: the rules give it one that
# takes UTF-8 and the long form (rules/editorconfig_fopen_win32.h, project_rules.cpp).
cmake_build editorconfig "$editorconfig" -DBUILD_STATICALLY_LINKED_EXE=ON -DPCRE2_STATIC=ON \
  -DBUILD_DOCUMENTATION=OFF \
  -DCMAKE_C_FLAGS="-DPCRE2_STATIC -include $root/rules/editorconfig_fopen_win32.h"

{
  echo "$recipe"
  for package in "${packages[@]}"; do
    basename "$(fetch "$package")"
  done
} >"$stamp"
echo "Built: $(tr '\n' ' ' <"$stamp")"
