#!/usr/bin/env bash
# zentrova-cli.exe under Wine deciding by a project's rules as the Linux build does: a
# repository made by git itself, with `* text eol=crlf` and a .gitignore, and a folder with
# an .editorconfig. git is the authority on which files it sees.
# Usage: rules_test.sh ZENTROVA-CLI.EXE
set -uo pipefail

cli=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
wine() { "$here/../../scripts/wine-run.sh" "$@"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # what expected got
  if [[ $2 != "$3" ]]; then
    echo "FAIL: $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

repo=$work/repo
mkdir -p "$repo/Папка" "$work/plain"
git -C "$repo" init -q
printf '* text eol=crlf\n' >"$repo/.gitattributes"
printf 'ignored.txt\n' >"$repo/.gitignore"
printf 'a\nb\n' >"$repo/f.txt"
printf 'a\r\nb\r\n' >"$repo/g.txt"
printf 'a\n' >"$repo/ignored.txt"
printf 'a\n' >"$repo/Папка/h.txt"
git -C "$repo" add .gitattributes g.txt 2>/dev/null
printf 'root = true\n[*.md]\nend_of_line = lf\n' >"$work/plain/.editorconfig"
printf 'a\r\n' >"$work/plain/a.md"
printf 'a\r\n' >"$work/plain/b.txt"

run() { # folder arguments...: standard output, then the exit status on a line of its own
  local folder=$1
  shift
  # A run that never ends fails with status 124 instead of hanging the suite.
  (cd "$folder" && timeout 120 "$here/../../scripts/wine-run.sh" "$cli" "$@" 2>&1 | tr -d '\r'
    echo "status ${PIPESTATUS[0]}")
}

# A rule file as the Windows build names it: its full path, with '/' between names.
windows_path() { wine winepath -w "$1" 2>/dev/null | tr -d '\r' | tr '\\' /; }
rule="$(windows_path "$repo/.gitattributes"):1"
check "an LF file under eol=crlf" $'f.txt:1: LF, wanted CR LF ('"$rule"$')\nstatus 1' \
  "$(run "$repo" --check f.txt)"
check "a CR LF file under eol=crlf" "status 0" "$(run "$repo" --check g.txt)"
check "a file in a folder named beyond ASCII, with a backslash" \
  $'Папка\\h.txt:1: LF, wanted CR LF ('"$rule"$')\nstatus 1' "$(run "$repo" --check 'Папка\h.txt')"
info=$(run "$repo" --info f.txt | sed -n 2p | cut -f 12,13)
check "--info names the rule" $'pc\t'"$rule" "$info"
check "--info shows a backslash as typed, once" 'Папка\h.txt' \
  "$(run "$repo" --info 'Папка\h.txt' | sed -n 2p | cut -f 1)"
check "-r reports one kind of separator, as typed" \
  $'Папка\\h.txt:1: LF, wanted CR LF ('"$rule"$')\nzentrova-cli: 1 checked: 1 to fix\nstatus 1' \
  "$(run "$repo" --check -r 'Папка\')"
# The summary line of -r goes to standard error, which run mixes in.
seen=$(run "$repo" --info -r . | sed -n '2,$p' | grep -v '^status\|^zentrova-cli: ' | cut -f 1 |
  sed "s|^\./||" | LC_ALL=C sort)
check "-r lists what git sees, nothing it ignores" \
  "$(git -C "$repo" -c core.quotePath=false ls-files -co --exclude-standard | LC_ALL=C sort)" "$seen"
check "-r converts by the rules" "status 0" "$(run "$repo" -q -i -r . | tail -n 1)"
check "f.txt now in CR LF" "$(printf 'a\r\nb\r\n' | od -c)" "$(od -c <"$repo/f.txt")"
check "the ignored file untouched" "$(printf 'a\n' | od -c)" "$(od -c <"$repo/ignored.txt")"
check ".editorconfig decides outside git" \
  $'a.md:1: CR LF, wanted LF ('"$(windows_path "$work/plain/.editorconfig")"$':3)\nstatus 1' \
  "$(run "$work/plain" --check a.md b.txt)"
# The library reads .editorconfig by a name in UTF-8, which the C runtime's fopen would take
# in the ANSI code page: a folder named beyond ASCII would lose its rules without a word.
# (Below plain/.editorconfig, which wants LF: the nearer file's CR LF has to be read to win.)
mkdir -p "$work/plain/Ёлка"
printf '# near\n[*.md]\nend_of_line = crlf\n' >"$work/plain/Ёлка/.editorconfig"
printf 'a\n' >"$work/plain/Ёлка/c.md"
check ".editorconfig in a folder named beyond ASCII" \
  $'Ёлка/c.md:1: LF, wanted CR LF ('"$(windows_path "$work/plain/Ёлка/.editorconfig")"$':3)\nstatus 1' \
  "$(run "$work/plain" --check Ёлка/c.md)"

# What a checkout writes: a tracked file that no rule covers gets its index copy's breaks
# back; with core.ignorecase, attribute patterns match in any case. git itself says which.
kept=$work/kept
mkdir -p "$kept"
git -C "$kept" init -q
printf 'a\r\nb\r\n' >"$kept/crlf.txt"
git -C "$kept" add crlf.txt
printf 'a\nb\n' >"$kept/crlf.txt"
check "a tracked LF file whose index copy is CR LF" $'crlf.txt:1: LF, wanted CR LF (index: CR LF)\nstatus 1' \
  "$(run "$kept" --check crlf.txt)"
check "-i gives it the index copy's breaks" "status 0" "$(run "$kept" -q -i crlf.txt | tail -n 1)"
check "crlf.txt as git holds it" "$(git -C "$kept" cat-file blob :crlf.txt | od -c)" \
  "$(od -c <"$kept/crlf.txt")"
git -C "$kept" config core.ignorecase true
printf '*.TXT eol=crlf\n' >"$kept/.gitattributes"
printf 'a\n' >"$kept/lower.txt"
check "git folds the pattern's case" "lower.txt: eol: crlf" "$(git -C "$kept" check-attr eol lower.txt)"
check "so does the rule" \
  $'lower.txt:1: LF, wanted CR LF ('"$(windows_path "$kept/.gitattributes")"$':1)\nstatus 1' \
  "$(run "$kept" --check lower.txt)"

# A file past MAX_PATH in a tree made by git on Linux, named on the command line: the rules
# answer for it as for any other, an attribute file that deep included.
deep=$work/deep
folder=$(printf 'a%.0s' {1..100})/$(printf 'b%.0s' {1..100})/$(printf 'c%.0s' {1..80})
mkdir -p "$deep/$folder"
git -C "$deep" init -q
printf '*.dat binary\n' >"$deep/.gitattributes"
printf '*.txt eol=crlf\n' >"$deep/$folder/.gitattributes"
printf 'a\r\nb\r\n' >"$deep/$folder/x.dat"
printf 'a\nb\n' >"$deep/$folder/y.txt"
long() { run "$deep" "$@" | sed "s|$folder|LONG|g"; }
long_rule="$(windows_path "$deep")/LONG/.gitattributes:1"
check "git calls the deep .dat file binary" "$folder/x.dat: binary: set" \
  "$(git -C "$deep" check-attr binary "$folder/x.dat")"
check "git gives the deep .txt file CR LF" "$folder/y.txt: eol: crlf" \
  "$(git -C "$deep" check-attr eol "$folder/y.txt")"
# An .editorconfig that deep too, past MAX_PATH itself: its rule is read and shown whole.
deep_editor=$folder/near
mkdir -p "$deep/$deep_editor"
printf 'root = true\n[*.md]\nend_of_line = lf\n' >"$deep/$deep_editor/.editorconfig"
printf 'a\r\n' >"$deep/$deep_editor/z.md"
editor_rule="$(windows_path "$deep")/LONG/near/.editorconfig:3"
check "--check of a file past MAX_PATH by its deep .editorconfig" \
  $'LONG/near/z.md:1: CR LF, wanted LF ('"$editor_rule"$')\nstatus 1' \
  "$(long --check "$deep_editor/z.md")"
for spelling in relative absolute; do
  name=$folder
  [[ $spelling == absolute ]] && name=$(windows_path "$deep")/$folder
  shown=${name/$folder/LONG}
  check "--check of a file past MAX_PATH, $spelling, by its deep rule" \
    $''"$shown"'/y.txt:1: LF, wanted CR LF ('"$long_rule"$')\nstatus 1' \
    "$(long --check "$name/y.txt")"
  check "--check -t lf of a binary file past MAX_PATH, $spelling" "status 0" \
    "$(long --check -t lf "$name/x.dat")"
  check "-i -t lf leaves a binary file past MAX_PATH alone, $spelling" "status 0" \
    "$(long -q -i -t lf "$name/x.dat" | tail -n 1)"
  check "the binary file past MAX_PATH untouched, $spelling" "$(printf 'a\r\nb\r\n' | od -c)" \
    "$(od -c <"$deep/$folder/x.dat")"
done
exit $((failures > 0))
