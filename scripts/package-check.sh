#!/usr/bin/env bash
# Checks the Debian package as a user meets it. Usage: package-check.sh [BUILD_DIR]
#   1. lintian on the .deb, then desktop-file-validate and appstreamcli on its files;
#   2. as root only: a clean Debian 12 root (debootstrap --variant=minbase, cached as a
#      tar in BUILD_DIR/package-check), where the package is installed with apt-get, its
#      programs are started, its files validated again, and apt-get remove and purge
#      must leave none of its files behind.
# The root is unpacked afresh for every run, so nothing of an earlier run is left in it.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build-package}
suite=bookworm
mirror=${ZENTROVA_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security_mirror=${ZENTROVA_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
app_id=io.github.zentrova.Zentrova
# Bump when the recipe of the cached root changes, so that an old cache is not reused.
root_recipe=2
tools_in_root=desktop-file-utils,appstream

say() { printf "package-check: [%3d s] %s\n" "$SECONDS" "$*"; }
fail() {
  printf 'package-check: FAILED: %s\n' "$*" >&2
  exit 1
}

# The newest package of the build folder: an older version's file may still lie there.
deb=$(ls -t "$build_dir"/zentrova_*.deb 2>/dev/null | head -n 1 || true)
[[ -n "$deb" ]] || fail "no zentrova_*.deb in $build_dir (run make package first)"
deb=$(realpath "$deb")
say "checking $deb"

# --- 1. The package file itself -------------------------------------------------------
say "lintian (an error or a warning fails the check; notes are shown)"
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" ||
  fail "lintian reports errors or warnings"

extracted=$(mktemp -d)
trap 'rm -rf "$extracted"' EXIT
dpkg-deb -x "$deb" "$extracted"
# Everything a desktop looks for, and no program but ours (no test, benchmark or fuzzer).
expected=(
  usr/bin/zentrova
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  usr/share/man/man1/zentrova.1.gz
  usr/share/doc/zentrova/copyright
  usr/share/doc/zentrova/changelog.gz
)
for size in 16 24 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x$size/apps/$app_id.png")
done
for file in "${expected[@]}"; do
  [[ -f "$extracted/$file" ]] || fail "the package lacks /$file"
done
for program in "$extracted"/usr/bin/*; do
  case $(basename "$program") in
    zentrova | zentrova-cli) ;;
    *) fail "the package installs a program of the build that is not for users: $program" ;;
  esac
done
if [[ -f "$extracted/usr/bin/zentrova-cli" && ! -f "$extracted/usr/share/man/man1/zentrova-cli.1.gz" ]]; then
  fail "zentrova-cli is installed without its manual page"
fi
desktop-file-validate "$extracted/usr/share/applications/$app_id.desktop" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net "$extracted/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "appstreamcli validate"
# The tree as a whole: the entry's launchable, its desktop file and icons agree.
appstreamcli validate-tree --no-net "$extracted" || fail "appstreamcli validate-tree"
for page in "$extracted"/usr/share/man/man1/*.1.gz; do
  zcat "$page" | groff -man -ww -z 2>&1 | grep . >&2 && fail "groff warns on $(basename "$page")"
done
if find "$extracted" -mindepth 1 -type d ! -perm 0755 | grep -q .; then
  find "$extracted" -mindepth 1 -type d ! -perm 0755 -printf '%m %p\n' >&2
  fail "folders in the package that are not 0755"
fi

# --- 2. Installed in a clean Debian 12 ------------------------------------------------
if [[ $(id -u) -ne 0 ]]; then
  say "SKIPPED the install test in a clean Debian 12 root: it needs root (debootstrap,"
  say "chroot, mount). Run 'sudo make package-check' for it."
  exit 0
fi

cache_dir=$(realpath -m "$build_dir/package-check")
root_tar=$cache_dir/$suite-minbase-$root_recipe.tar
archives=$cache_dir/apt-archives
root=$cache_dir/root
# Everything below is removed with rm -rf: make sure of the folder before anything else.
[[ "$root" == /?*/package-check/root ]] || fail "unexpected root folder: $root"
mkdir -p "$cache_dir" "$archives/partial"

mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
  mounted=()
}
mount_into_root() { # mount_into_root TARGET MOUNT-ARGUMENTS...
  local target=$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounted+=("$target")
}
remove_root() {
  unmount_all
  # Whatever is still mounted below the root must not be walked into.
  if findmnt -rn -o TARGET | grep -q "^$root/"; then
    fail "something is still mounted below $root; not removing it"
  fi
  rm -rf --one-file-system "$root" "$root.new"
}
cleanup() {
  unmount_all
  rm -rf "$extracted"
}
trap cleanup EXIT
# Killed, hung up or cut off from its reader: the mounts still go before the script ends.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 141' PIPE
trap 'exit 143' TERM

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
enter_root() {
  mount_into_root "$root/proc" -t proc proc
  mount_into_root "$root/dev/pts" -t devpts -o newinstance,ptmxmode=0666 devpts
  # Downloaded packages survive the root, so a second run fetches nothing it has.
  mount_into_root "$root/var/cache/apt/archives" --bind "$archives"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
}

remove_root
started=$SECONDS
apt_update() {
  say "apt-get update"
  in_root apt-get update -q >>"$cache_dir/apt.log" 2>&1 || {
    tail -n 40 "$cache_dir/apt.log" >&2
    fail "apt-get update in the root"
  }
}
: >"$cache_dir/apt.log"
if [[ ! -f "$root_tar" ]]; then
  say "creating the cached Debian 12 root (once): debootstrap from $mirror"
  debootstrap --variant=minbase --include="$tools_in_root" --cache-dir="$archives" \
    "$suite" "$root.new" "$mirror" >"$cache_dir/debootstrap.log" 2>&1 || {
    tail -n 30 "$cache_dir/debootstrap.log" >&2
    fail "debootstrap (log: $cache_dir/debootstrap.log)"
  }
  mv "$root.new" "$root"
  cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security_mirror $suite-security main
EOF
  # The package lists go into the cache too: a later update then fetches only changes.
  enter_root
  apt_update
  unmount_all
  tar --numeric-owner -C "$root" -cf "$root_tar.new" .
  mv "$root_tar.new" "$root_tar"
  say "root cached in $root_tar ($((SECONDS - started)) s)"
  enter_root
else
  mkdir -p "$root"
  tar --numeric-owner -C "$root" -xpf "$root_tar"
  say "root unpacked from $root_tar"
  enter_root
  apt_update
fi

# Without Recommends: what the package declares must be enough for it to start.
cp "$deb" "$root/tmp/"
say "apt-get install ./$(basename "$deb")"
in_root sh -c 'cd /tmp && apt-get install -y -q --no-install-recommends -o Dpkg::Options::=--force-unsafe-io ./zentrova_*.deb' \
  >>"$cache_dir/apt.log" 2>&1 || {
  tail -n 40 "$cache_dir/apt.log" >&2
  fail "apt-get install of the package in a clean Debian 12"
}
in_root dpkg -L zentrova | sort >"$cache_dir/files-of-package.txt"
say "installed: $(grep -c . "$cache_dir/files-of-package.txt") paths"

missing=$(in_root sh -c 'for f in /usr/bin/zentrova* /usr/lib/*/zentrova/*.so; do [ -e "$f" ] && ldd "$f"; done' |
  grep 'not found' || true)
[[ -z "$missing" ]] || fail "libraries the package does not pull in: $missing"

if [[ -x "$root/usr/bin/zentrova-cli" ]]; then
  version=$(in_root zentrova-cli --version) || fail "zentrova-cli --version"
  say "zentrova-cli --version: $(head -n 1 <<<"$version")"
  # The project rules are a library zentrova-cli loads when a run needs them: one rule read.
  rule=$(in_root sh -c 'mkdir -p /tmp/rules && cd /tmp/rules &&
    printf "root = true\n[*]\nend_of_line = crlf\n" >.editorconfig && printf "a\n" >a.txt &&
    zentrova-cli --info --json a.txt') || fail "zentrova-cli --info with an .editorconfig"
  grep -q '"wanted":"pc","rule":"[^"]*\.editorconfig:3"' <<<"$rule" ||
    fail "zentrova-cli did not read the project's rule: $rule"
  say "zentrova-cli read a project rule"
else
  say "zentrova-cli is not in the package; not started"
fi

# The window on the offscreen platform: it must still be running when it is asked to
# end (timeout's status 124), not have stopped at once for a missing library or plugin.
status=0
in_root sh -c 'cd /tmp && QT_QPA_PLATFORM=offscreen timeout -s TERM 3 zentrova' \
  >"$cache_dir/zentrova.log" 2>&1 || status=$?
if [[ $status -ne 124 ]]; then
  cat "$cache_dir/zentrova.log" >&2
  fail "zentrova ended with status $status before it was asked to (expected to run until timeout)"
fi
say "zentrova ran on the offscreen platform until it was ended with SIGTERM"

in_root desktop-file-validate "/usr/share/applications/$app_id.desktop" ||
  fail "desktop-file-validate in the root"
in_root appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "appstreamcli validate in the root"

# Every path of the package is gone after the removal, except folders that another
# installed package still owns.
leftovers() {
  local path
  while IFS= read -r path; do
    [[ -n "$path" && "$path" != "/." ]] || continue
    if [[ -e "$root$path" || -L "$root$path" ]]; then
      if [[ -d "$root$path" && ! -L "$root$path" ]] && in_root dpkg-query -S "$path" >/dev/null 2>&1; then
        continue
      fi
      printf '%s\n' "$path"
    fi
  done <"$cache_dir/files-of-package.txt"
}
say "apt-get remove zentrova"
in_root apt-get remove -y -q zentrova >>"$cache_dir/apt.log" 2>&1 || fail "apt-get remove"
left=$(leftovers)
[[ -z "$left" ]] || fail "apt-get remove left files of the package: $left"
# apt no longer knows a package that is neither installed nor in an archive; dpkg purges
# what may be left of it.
say "dpkg --purge zentrova"
in_root dpkg --purge zentrova >>"$cache_dir/apt.log" 2>&1 || fail "dpkg --purge"
left=$(leftovers)
[[ -z "$left" ]] || fail "the purge left files of the package: $left"
package_status=$(in_root dpkg-query -W -f='${Status}' zentrova 2>/dev/null || true)
if [[ "$package_status" == *" installed" || "$package_status" == *config-files* ]]; then
  fail "dpkg still lists zentrova after the purge: $package_status"
fi

remove_root
say "passed ($((SECONDS - started)) s in the Debian 12 root)"
