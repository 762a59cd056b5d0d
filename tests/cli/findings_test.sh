#!/usr/bin/env bash
# zentrova-cli --check's findings in every format over one small repository: a CR LF file
# whose first wrong break is on line 2, a file without a final break, an excluded folder and
# a PNG. Each format's lines are compared exactly; the SARIF log also goes through a JSON
# schema validator (Debian's python3-jsonschema) with the SARIF 2.1.0 schema.
#
#   bash findings_test.sh PATH/TO/zentrova-cli PATH/TO/sarif-schema-2.1.0.json
set -u
cli=$(realpath "$1")
schema=$(realpath "$2")
source "$(dirname "${BASH_SOURCE[0]}")/../git_scratch.sh"
check() { # what expected actual
  if [[ $2 != "$3" ]]; then
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /'
  fi
}

repo=$scratch/repo
mkdir -p "$repo/src" "$repo/vendor/lib"
cd "$repo" || exit 2
git init -q .
printf '*.c text eol=lf\n' >.gitattributes
printf 'root = true\n\n[*.txt]\ninsert_final_newline = true\n' >.editorconfig
printf 'one\ntwo\r\nthree\r\n' >src/a.c
printf 'no end' >notes.txt
printf 'vendored\r\n' >vendor/lib/v.c
# A PNG of one pixel: a signature the guard knows, with a CR LF in it and no NUL before it.
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89' >img.png

run() { # format -> stdout; the exit status and standard error go to files
  "$cli" --check -r --format="$1" --exclude=vendor/ . >"$scratch/out" 2>"$scratch/err"
  echo $? >"$scratch/status"
  cat "$scratch/out"
}

summary='zentrova-cli: 5 checked: 2 to fix, 1 not checked (1 binary; -v lists it)'

check "text" \
  "./notes.txt:1: no final line break (.editorconfig:4)
./src/a.c:2: CR LF, wanted LF (.gitattributes:1)" "$(run text)"
check "text: exit status" 1 "$(cat "$scratch/status")"
check "text: the summary counts neither the excluded folder nor its file" "$summary" \
  "$(cat "$scratch/err")"

check "gcc" \
  "./notes.txt:1:7: error: no final line break (.editorconfig:4)
./src/a.c:2:4: error: CR LF, wanted LF (.gitattributes:1)" "$(run gcc)"
check "gcc: exit status" 1 "$(cat "$scratch/status")"

check "github" \
  "::error file=notes.txt,line=1,col=7,title=zentrova-cli no-final-line-break::no final line break (.editorconfig:4)
::error file=src/a.c,line=2,col=4,title=zentrova-cli wrong-line-break::CR LF, wanted LF (.gitattributes:1)" \
  "$(run github)"
check "github: exit status" 1 "$(cat "$scratch/status")"

# With -v (or named on the command line) a file the guard skips is a warning CI shows.
check "github -v: the PNG left unchecked is a warning" \
  "::warning file=img.png,title=zentrova-cli skipped-binary::skipped: binary" \
  "$("$cli" --check -v -r --format=github --exclude=vendor/ . 2>/dev/null | grep warning)"
check "gcc, named: the PNG" "img.png: warning: skipped: binary" \
  "$("$cli" --check --format=gcc img.png 2>&1)"

check "json" \
  '{"path":"./notes.txt","line":1,"column":7,"kind":"no-final-line-break","level":"error","message":"no final line break","rule":".editorconfig:4"}
{"path":"./src/a.c","line":2,"column":4,"kind":"wrong-line-break","level":"error","message":"CR LF, wanted LF","rule":".gitattributes:1"}' \
  "$(run json)"
check "json: exit status" 1 "$(cat "$scratch/status")"

run sarif >"$scratch/log.sarif"
check "sarif: exit status" 1 "$(cat "$scratch/status")"
check "sarif: the summary stays on standard error" "$summary" "$(cat "$scratch/err")"
validation=$(/usr/bin/python3 - "$schema" "$scratch/log.sarif" "$repo" <<'EOF' 2>&1
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
log = json.load(open(sys.argv[2]))
for error in jsonschema.Draft4Validator(schema).iter_errors(log):
    print("schema:", error.message, list(error.absolute_path))
run = log["runs"][0]
if run["originalUriBaseIds"]["SRCROOT"]["uri"] != "file://" + sys.argv[3] + "/":
    print("SRCROOT", run["originalUriBaseIds"])
found = [(r["ruleId"], r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
          r["locations"][0]["physicalLocation"]["region"]["startLine"]) for r in run["results"]]
if found != [("no-final-line-break", "notes.txt", 1), ("wrong-line-break", "src/a.c", 2)]:
    print("results", found)
EOF
)
check "sarif: valid, relative to the folder given, with the lines" "" "$validation"

# Without --exclude the vendored file is a finding too, and counted.
"$cli" --check -r . >"$scratch/out" 2>"$scratch/err"
check "the folder not excluded" "./vendor/lib/v.c:1: CR LF, wanted LF (.gitattributes:1)" \
  "$(grep vendor "$scratch/out" || true)"
check "the folder not excluded: counted" \
  'zentrova-cli: 6 checked: 3 to fix, 1 not checked (1 binary; -v lists it)' "$(cat "$scratch/err")"

# A fix run says where it added a final break, and then the check finds nothing.
fixed=$("$cli" -i -r --exclude=vendor/ . 2>&1)
check "the fix report" "./notes.txt in place: 0 line breaks written as UNIX (LF), final line break added
./src/a.c in place: 3 line breaks written as UNIX (LF)
zentrova-cli: 5 files: 2 converted, 2 already right, 1 skipped (1 binary; -v lists it)" "$fixed"
check "the PNG is whole" "$(printf '\x89PNG\r\n\x1a\n' | od -An -tx1)" "$(head -c 8 img.png | od -An -tx1)"
"$cli" --check -r --exclude=vendor/ . >"$scratch/out" 2>/dev/null
check "nothing left to fix" "0 " "$? $(cat "$scratch/out")"
# On a terminal a tree run counts its files on one line that the findings and the summary
# wipe; without one (all the runs above) only the summary is written.
if command -v script >/dev/null; then
  "$cli" -r -t crlf --exclude=vendor/ --exclude=img.png --check . >/dev/null 2>&1 # warms the disk
  on_tty=$(script -q -e -c "'$cli' --check -r -t crlf --exclude=vendor/ --exclude=img.png ." /dev/null | tr -d '\r')
  [[ $on_tty == *"4 of 4 files"* ]] || fail "no count on a terminal: $on_tty"
  [[ $on_tty == *"zentrova-cli: 4 checked: 4 to fix" ]] || fail "no summary on a terminal: $on_tty"
  quiet=$(script -q -e -c "'$cli' -q --check -r -t crlf ." /dev/null)
  check "-q on a terminal" "" "$quiet"
fi
grep -q ' of .* files' "$scratch/err" && fail "a count where no terminal is"
# -q says nothing at all, not even the summary.
check "-q" "" "$("$cli" -q --check -r . 2>&1)"

echo "$failures failures"
[[ $failures -eq 0 ]]
