#!/usr/bin/env bash
# zentrova-cli.exe copying a translation back into a file on a full drive: a small tmpfs,
# mounted in a private mount namespace and given to Wine as drive T:, filled until only the
# translation's temporary fits. A copy back that could not finish must leave the file
# byte-identical (the space is looked for before the first byte), say so, and leave no
# temporary behind; one that shrinks the file needs no room and succeeds.
# Usage: full_drive_test.sh ZENTROVA-CLI.EXE
set -uo pipefail

cli=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
if [[ ${ZENTROVA_IN_NAMESPACE:-} != 1 ]]; then
  if ! unshare -m true 2>/dev/null; then
    echo "SKIP: no private mount namespace (unshare -m needs root)"
    exit 77
  fi
  ZENTROVA_IN_NAMESPACE=1 exec unshare -m "$0" "$@"
fi

# A prefix of its own: its wineserver, started inside this namespace, sees the tmpfs.
export ZENTROVA_WINEPREFIX="${TMPDIR:-/tmp}/zentrova-wine-full-drive-$(id -u)"
wine() { "$here/../../scripts/wine-run.sh" "$@"; }
drive=$(mktemp -d)
trap 'wine wineserver -k >/dev/null 2>&1; umount "$drive"; rmdir "$drive"' EXIT
mount -t tmpfs -o size=512k tmpfs "$drive"
wine cmd /c exit 0 >/dev/null 2>&1 # the prefix, made once
ln -sfn "$drive" "$ZENTROVA_WINEPREFIX/dosdevices/t:"

# 544 lines of 127 letters and the line break $1 (\n or \r\n).
lines() {
  awk -v brk="$1" 'BEGIN { for (i = 0; i < 544; i++) printf "%0127d%s", 0, brk }' | tr 0 y
}

failures=0
fail() {
  echo "FAIL: $case: $*"
  failures=$((failures + 1))
}

# case | folder on T: (- for the root) | arguments, @ standing for the folder as Windows names
# it | line break of the file | exit status | standard error
cases=(
  "in place, hard-linked, growing|d|-i -t pc @f.txt|\n|2|zentrova-cli: @f.txt: Disk full"
  "in place at the drive root|-|-i -t pc @f.txt|\n|2|zentrova-cli: @f.txt: Disk full"
  "onto a hard-linked target|d|-t pc --overwrite @src.txt --output @f.txt|\n|2|zentrova-cli: @f.txt: Disk full"
  "in place, hard-linked, shrinking|d|-i -t unix @f.txt|\r\n|0|"
)
for entry in "${cases[@]}"; do
  before=$failures
  IFS='|' read -r case folder arguments break status expected <<<"$entry"
  find "$drive" -mindepth 1 -delete
  at=$drive
  [[ $folder != - ]] && at=$drive/$folder && mkdir -p "$at"
  # 17 pages exactly (as LF lines), so that a translation to CR LF needs an 18th.
  lines "$break" >"$at/f.txt"
  cp "$at/f.txt" "$at/src.txt"
  ln "$at/f.txt" "$at/link.txt"
  cp "$at/f.txt" "$drive/../zentrova-full-drive-before.$$"
  free=$(df -B4096 --output=avail "$drive" | tail -n 1)
  dd if=/dev/zero of="$drive/fill" bs=4096 count=$((free - 18)) 2>/dev/null
  windows_folder='T:\'
  [[ $folder != - ]] && windows_folder="T:\\$folder\\"
  arguments=${arguments//@/$windows_folder}
  expected=${expected//@/$windows_folder}
  # shellcheck disable=SC2086 # the arguments are words
  wine "$cli" $arguments >/dev/null 2>"$drive/../zentrova-full-drive-err.$$"
  got=$?
  err=$(cat "$drive/../zentrova-full-drive-err.$$")
  rm -f "$drive/../zentrova-full-drive-err.$$"
  if [[ $status == 0 ]]; then
    lines '\n' | cmp -s - "$at/f.txt" ||
      fail "not translated"
  else
    cmp -s "$drive/../zentrova-full-drive-before.$$" "$at/f.txt" || fail "f.txt changed"
    cmp -s "$at/f.txt" "$at/link.txt" || fail "the hard link was split"
  fi
  [[ $got == "$status" ]] || fail "exit status $got, not $status"
  [[ $status == 0 || $err == *"$expected"* ]] || fail "standard error '$err', not '$expected'"
  left=$(find "$at" -maxdepth 1 -name '.*.tmp' | wc -l)
  [[ $left == 0 ]] || fail "$left temporaries left"
  rm -f "$drive/../zentrova-full-drive-before.$$"
  ((failures > before)) || echo "ok: $case"
done
exit $((failures > 0))
