#!/usr/bin/env bash
# While zentrova-cli -r -i works on a tree, the tree's owner swaps a folder, or a file, for
# a link to a file outside the tree (at the moment the first file is opened, which
# inotifywait catches, with the run stopped meanwhile): the outside file is never written; a
# swapped file is reported as failed, or, when the run had opened it before the swap, its
# translation replaces the link inside the tree; a swapped folder's files are worked on
# where the folder went.
#
#   bash walk_containment_test.sh PATH/TO/zentrova-cli
set -u
cli=$1
if ! command -v inotifywait >/dev/null; then
  echo "inotifywait is missing (apt-get install inotify-tools)"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
for how in folder file; do
  for round in 1 2 3; do
    rm -rf "${scratch:?}"/*
    mkdir -p "$scratch/tree/sub" "$scratch/outside"
    printf 'root:x:0:0:outside\n' >"$scratch/outside/passwd"
    chmod 600 "$scratch/outside/passwd"
    # Large enough that its translation outlasts the swap.
    yes 'a line of text in the tree' | head -c 30000000 >"$scratch/tree/sub/a.txt"
    printf 'inside\n' >"$scratch/tree/sub/passwd"
    inotifywait -e open "$scratch/tree/sub/a.txt" >/dev/null 2>"$scratch/watch" &
    watcher=$!
    until grep -q 'Watches established' "$scratch/watch" 2>/dev/null; do sleep 0.01; done
    "$cli" -r -i -j 1 -t crlf "$scratch/tree" >"$scratch/out" 2>"$scratch/err" &
    run=$!
    wait "$watcher"
    # Held while the tree changes: the large first file keeps it busy until the stop lands.
    kill -STOP "$run"
    if [[ $how == folder ]]; then
      mv "$scratch/tree/sub" "$scratch/tree/sub.old"
      ln -s ../outside "$scratch/tree/sub"
    else
      rm "$scratch/tree/sub/passwd"
      ln -s ../../outside/passwd "$scratch/tree/sub/passwd"
    fi
    kill -CONT "$run"
    wait "$run"
    code=$?
    case="$how swapped, round $round"
    [[ $(cat "$scratch/outside/passwd") == 'root:x:0:0:outside' ]] || fail "$case: the outside file was written"
    [[ $(stat -c %a "$scratch/outside/passwd") == 600 ]] || fail "$case: the outside file's mode changed"
    [[ $(ls -A "$scratch/outside") == passwd ]] || fail "$case: a file appeared outside"
    if [[ $how == folder ]]; then
      [[ $code == 0 && $(cat "$scratch/tree/sub.old/passwd") == $'inside\r' ]] ||
        fail "$case: the moved folder's file was not translated (exit $code: $(cat "$scratch/err"))"
    elif [[ $code != 0 ]]; then
      grep -q 'tree/sub/passwd' "$scratch/err" ||
        fail "$case: the failure does not name the swapped file ($(cat "$scratch/err"))"
    else
      # Opened before the swap (a loaded machine can let the run get that far before the
      # stop lands), the file listed is the one translated, and its translation takes the
      # name inside the tree, in place of the link.
      [[ ! -L $scratch/tree/sub/passwd && $(cat "$scratch/tree/sub/passwd") == $'inside\r' ]] ||
        fail "$case: neither refused nor the listed file put in the link's place (exit 0)"
    fi
  done
done
exit $((failures > 0))
