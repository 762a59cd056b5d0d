#!/usr/bin/env bash
# zentrova-cli.exe given its operands as Windows users spell them: a drive root, a bare drive
# ("S:f.txt", relative to that drive's own folder), a folder with a trailing '\' or '/', a
# folder named beyond ASCII, a dot in a folder's name, a dot-file, a path past MAX_PATH.
# Each case says where the translation went, the exit status, the report line (one kind of
# separator, as typed) and, with -k, that the time is kept to the 100 ns Windows holds.
# A scratch folder is given to Wine as drive S: of the usual prefix, one run of this test at
# a time (flock), so that the root of a drive holds nothing but the test's files.
# Usage: operands_test.sh ZENTROVA-CLI.EXE
set -uo pipefail

cli=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
wine() { "$here/../../scripts/wine-run.sh" "$@"; }
prefix="${ZENTROVA_WINEPREFIX:-${TMPDIR:-/tmp}/zentrova-wine-$(id -u)}"
wine cmd /c exit 0 >/dev/null 2>&1 # the prefix, made once
exec 9>"$prefix/.operands-test.lock"
flock 9
drive=$(mktemp -d)
trap 'rm -f "$prefix/dosdevices/s:"; rm -rf "$drive"' EXIT
ln -sfn "$drive" "$prefix/dosdevices/s:"

deep=$(printf '%050d/' 1 2 3 4 5 6)
deep=${deep%/}
win_deep=${deep//\//\\}
# 2020-01-02 03:04:05 and 1234567 hundreds of nanoseconds.
when='2020-01-02 03:04:05.123456700'

failures=0
fail() {
  echo "FAIL: $case: $*"
  failures=$((failures + 1))
}

# case | arguments (S: is the scratch drive) | exit status | the file written, on the
# drive | its bytes | whether -k kept the time (k) | the report line (- for none wanted)
cases=(
  "a file at a drive root|-t pc -k S:\\f.txt|0|f.NEW|a\r\n|k|S:\\f.txt -> S:\\f.NEW: 1 line break written as PC (CR-LF)"
  "a bare drive, in place|-i -t pc S:f.txt|0|f.txt|a\r\n|-|S:f.txt in place: 1 line break written as PC (CR-LF)"
  "-r at a drive root|-r -i -t pc S:\\|0|dir/x.txt|a\r\n|-|-"
  "-r on a bare drive|-r -i -t pc -k S:|0|Папка/f.txt|a\r\n|k|-"
  "a folder with a trailing backslash|-r -t pc S:\\dir\\|0|dir/x.NEW|a\r\n|-|S:\\dir\\x.txt -> S:\\dir\\x.NEW: 1 line break written as PC (CR-LF)"
  "a folder with a trailing slash|-r -t pc S:/dir/|0|dir/x.NEW|a\r\n|-|S:/dir/x.txt -> S:/dir/x.NEW: 1 line break written as PC (CR-LF)"
  "a folder typed with backslashes|-r -t pc S:\\dir|0|dir/x.NEW|a\r\n|-|S:\\dir\\x.txt -> S:\\dir\\x.NEW: 1 line break written as PC (CR-LF)"
  "a folder named beyond ASCII|-t pc -k S:\\Папка\\f.txt|0|Папка/f.NEW|a\r\n|k|S:\\Папка\\f.txt -> S:\\Папка\\f.NEW: 1 line break written as PC (CR-LF)"
  "a dot in the folder's name|-t pc S:\\my.dir\\README|0|my.dir/README.NEW|a\r\n|-|S:\\my.dir\\README -> S:\\my.dir\\README.NEW: 1 line break written as PC (CR-LF)"
  "a dot-file|-t pc S:\\sub\\.profile|0|sub/.profile.NEW|a\r\n|-|S:\\sub\\.profile -> S:\\sub\\.profile.NEW: 1 line break written as PC (CR-LF)"
  "past MAX_PATH, in place, -k|-i -k -t pc S:\\$win_deep\\f.txt|0|$deep/f.txt|a\r\n|k|-"
  "past MAX_PATH, -r beside, -k|-r -k -t pc S:\\$win_deep|0|$deep/f.NEW|a\r\n|k|-"
  "a missing file at a drive root|-t pc S:\\none.txt|2|-|-|-|-"
)
for entry in "${cases[@]}"; do
  before=$failures
  IFS='|' read -r case arguments status written bytes kept report <<<"$entry"
  find "$drive" -mindepth 1 -delete
  mkdir -p "$drive/dir" "$drive/Папка" "$drive/my.dir" "$drive/sub" "$drive/$deep"
  for file in f.txt dir/x.txt Папка/f.txt my.dir/README sub/.profile "$deep/f.txt"; do
    printf 'a\n' >"$drive/$file"
    touch -d "$when" "$drive/$file"
  done
  # shellcheck disable=SC2086 # the arguments are words
  out=$(cd "$drive" && wine "$cli" $arguments 2>"$drive/../operands-err.$$" | tr -d '\r'; exit "${PIPESTATUS[0]}")
  got=$?
  err=$(tr -d '\r' <"$drive/../operands-err.$$")
  rm -f "$drive/../operands-err.$$"
  [[ $got == "$status" ]] || fail "exit status $got, not $status: $err"
  if [[ $written != - ]]; then
    if [[ ! -f $drive/$written ]]; then
      fail "$written not written; $(cd "$drive" && find . -name '*.NEW' | head -n 3)"
    else
      [[ $(od -c <"$drive/$written") == "$(printf "$bytes" | od -c)" ]] ||
        fail "$written holds $(od -c <"$drive/$written" | head -n 1)"
      if [[ $kept == k ]]; then
        at=$(stat -c %y "$drive/$written")
        [[ $at == "$when"* ]] || fail "$written has the time $at, not $when"
      fi
    fi
  fi
  if [[ $report != - ]]; then
    [[ $out == "$report" ]] || fail "reported [$out], not [$report]"
  fi
  left=$(find "$drive" -name '.*.tmp' | wc -l)
  [[ $left == 0 ]] || fail "$left temporaries left"
  ((failures > before)) || echo "ok: $case"
done
exit $((failures > 0))
