#!/usr/bin/env bash
# zentrova-cli -r in a git work tree, where git's list of files decides which files count:
# nothing outside the named folder is written and no source is overwritten, whatever the
# repository's configuration or the tree's links say, or a folder swapped for a link while
# the run is under way (see walk_containment_test.sh for how the swap is timed).
#
#   bash git_walk_containment_test.sh PATH/TO/zentrova-cli
set -u
cli=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/../git_scratch.sh"
fresh() {
  rm -rf "${scratch:?}"/case
  mkdir -p "$scratch/case/outside"
  printf 'outside\r\n' >"$scratch/case/outside/v.txt"
  printf 'outside\r\n' >"$scratch/case/victim.txt"
  cd "$scratch/case" || exit 2
}
outside_untouched() { # case
  [[ $(cat outside/v.txt) == $'outside\r' && $(cat victim.txt) == $'outside\r' &&
    $(ls -A outside) == v.txt ]] || fail "$1: a file outside the named folder was written"
}

# 1. core.worktree names another folder, and the named folder holds a link to a folder
#    outside: the index's paths describe the other folder, so they are not mapped onto this
#    one; the walk alone decides, never through the link, and the run says so.
fresh
git init -q repo
mkdir shadow shadow/evil
printf 'x\r\n' >shadow/evil/v.txt
git -C repo config core.worktree ../../shadow
git --git-dir=repo/.git --work-tree=shadow add evil/v.txt
printf 'own\r\n' >repo/readme.txt
ln -s ../outside repo/evil
"$cli" -r -i -t unix repo >out 2>err
code=$?
outside_untouched "core.worktree elsewhere"
[[ $code == 0 && $(cat repo/readme.txt) == own ]] ||
  fail "core.worktree elsewhere: the folder's own file was not translated (exit $code: $(cat err))"
grep -q 'not in the work tree of its repository' err ||
  fail "core.worktree elsewhere: the run does not say that git's list was not used ($(cat err))"

# 2. Files git lists and a link git lists beside new targets: x.new would write x.TXT, which
#    is a source (x.TXT proposes x.NEW, so x.new is no result of it where case is kept);
#    y.NEW is what y.TXT proposes, so it is y.TXT's earlier result, which --overwrite
#    replaces, and is not translated into y.TXT; a.NEW is a link to a file outside.
fresh
git init -q repo
printf 'contents of new\r\n' >repo/x.new
printf 'contents of TXT\r\n' >repo/x.TXT
printf 'earlier result\n' >repo/y.NEW
printf 'y\r\n' >repo/y.TXT
printf 'a\r\n' >repo/a.txt
ln -s ../victim.txt repo/a.NEW
git -C repo add -A
"$cli" -r --overwrite -t unix repo >out 2>err
code=$?
outside_untouched "--overwrite beside sources"
[[ $(cat repo/x.new) == $'contents of new\r' && $(cat repo/x.TXT) == $'contents of TXT\r' &&
  $(cat repo/y.TXT) == $'y\r' ]] ||
  fail "--overwrite beside sources: a source was overwritten"
[[ $(cat repo/x.NEW) == 'contents of TXT' && $(cat repo/y.NEW) == y ]] ||
  fail "--overwrite beside sources: a source's own target was not written"
[[ -L repo/a.NEW ]] || fail "--overwrite beside sources: the link a.NEW was replaced"
[[ $code == 2 ]] && grep -q 'a.txt\|a.NEW' err && grep -q 'x.new: Target repo/x.TXT' err ||
  fail "--overwrite beside sources: the refusals are not reported (exit $code: $(cat err))"
grep -q '^repo/y.NEW \|: repo/y.NEW:' err out &&
  fail "--overwrite beside sources: the earlier result y.NEW was worked on ($(cat out err))"

# 3. A folder swapped for a link to a folder outside while the run works on its first file.
if command -v inotifywait >/dev/null; then
  for round in 1 2 3; do
    fresh
    git init -q tree
    mkdir tree/sub
    yes 'a line of text in the tree' | head -c 30000000 >tree/sub/a.txt
    printf 'inside\n' >tree/sub/v.txt
    git -C tree add -A
    inotifywait -e open tree/sub/a.txt >/dev/null 2>watch &
    watcher=$!
    until grep -q 'Watches established' watch 2>/dev/null; do sleep 0.01; done
    "$cli" -r -i -j 1 -t crlf tree >out 2>err &
    run=$!
    wait "$watcher"
    kill -STOP "$run"
    mv tree/sub tree/sub.old
    ln -s ../outside tree/sub
    kill -CONT "$run"
    wait "$run"
    outside_untouched "folder swapped, round $round"
    [[ $(cat tree/sub.old/v.txt) == $'inside\r' ]] ||
      fail "folder swapped, round $round: the moved folder's file was not translated ($(cat err))"
  done
else
  echo "inotifywait is missing: the swap is not tried"
fi
exit $((failures > 0))
