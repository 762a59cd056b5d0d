#!/usr/bin/env bash
# One large file under two names in a tree (hard links in two folders), translated in place
# by zentrova-cli with two workers, again and again: every time exactly the translation.
#
#   bash same_file_twice_test.sh PATH/TO/zentrova-cli
set -u
cli=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/T/a" "$scratch/T/b"
# Over 64 MiB, so that the two names go to two workers' groups.
seq -f 'line %.0f of a long text in a tree' 1 2200000 >"$scratch/original"
sed 's/$/\r/' "$scratch/original" >"$scratch/expected"
cp "$scratch/original" "$scratch/T/a/f"
ln "$scratch/T/a/f" "$scratch/T/b/g"
failures=0
for round in 1 2 3 4 5 6; do
  # Copied over in place, so the two names stay one file.
  cp "$scratch/original" "$scratch/T/a/f"
  "$cli" -r -i -j 2 -t crlf "$scratch/T" >/dev/null 2>"$scratch/err"
  code=$?
  if [[ $code != 0 ]] || ! cmp -s "$scratch/expected" "$scratch/T/a/f"; then
    echo "FAILED: round $round: exit $code, $(wc -l <"$scratch/T/a/f") lines, $(cat "$scratch/err")"
    failures=$((failures + 1))
  fi
  if [[ $(stat -c %h "$scratch/T/a/f") != 2 || $(ls -A "$scratch/T/a") != f ]]; then
    echo "FAILED: round $round: the links or the folder changed"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
