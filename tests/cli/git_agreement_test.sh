#!/usr/bin/env bash
# zentrova-cli's rules mode held against git itself. Each case sets attributes, config, the
# bytes of the index copy and the bytes of the work tree; what the file should hold comes
# from git alone: `git checkout-index` for what a checkout writes, `git ls-files --eol` for
# whether git takes the file as text, `git add --renormalize` for what --renormalize asks,
# `git ls-files -v` for an entry whose work-tree copy git leaves alone (skip-worktree, which
# `git checkout-index` then refuses to write, or assume-unchanged; a sparse checkout clears
# the skip bit of a file that is present). Then --check must list the file exactly when its
# bytes differ, a fix must write git's bytes, and `git status` must be clean afterwards. A
# last part copies a generated repository carelessly (a third of its files with their
# breaks flipped, some of them marked for git to leave alone) and fixes it, and a sparse
# checkout gets back a file outside its patterns.
#
#   bash git_agreement_test.sh PATH/TO/zentrova-cli
set -u
cli=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/../git_scratch.sh"
hex() { od -An -tx1 -v "$1" | tr -s ' \n' ' '; }

# name | .gitattributes | git config (k=v,k=v) | path | index bytes | work tree bytes | the
# update-index option that marks the entry
cases=(
  "text=auto, LF committed, copied as CR LF|* text=auto||a.txt|a\nb\n|a\r\nb\r\n"
  "text=auto, CR LF committed, kept|* text=auto||a.txt|a\r\nb\r\n|a\r\nb\r\n"
  "text=auto, CR LF committed, copied as LF|* text=auto||a.txt|a\r\nb\r\n|a\nb\n"
  "eol=crlf|*.txt eol=crlf||a.txt|a\nb\n|a\nb\n"
  "text eol=lf|*.sh text eol=lf||s.sh|a\nb\n|a\r\nb\r\n"
  "a pattern below a folder|docs/** eol=crlf||docs/x/r.md|a\nb\n|a\nb\n"
  "no rule, CR LF in the index|||a.txt|a\r\nb\r\n|a\nb\n"
  "no rule, LF in the index, right|||a.txt|a\nb\n|a\nb\n"
  "core.autocrlf=true||core.autocrlf=true|a.txt|a\nb\n|a\nb\n"
  "core.autocrlf=input||core.autocrlf=input|a.txt|a\nb\n|a\r\nb\r\n"
  "text and core.eol=crlf|* text|core.eol=crlf|a.txt|a\nb\n|a\nb\n"
  "a .github folder is a folder like any other|*.md text eol=crlf||.github/CONTRIBUTING.md|a\nb\n|a\nb\n"
  "UTF-16 without a mark under text=auto|* text=auto||u.txt|a\0\n\0b\0\n\0|a\0\r\0\n\0b\0\r\0\n\0"
  "binary|*.dat binary||d.dat|x\r\ny\n|x\r\ny\r\n"
  "-text|*.txt -text||a.txt|a\nb\n|a\r\nb\r\n"
  "text=auto, skip-worktree, CR LF copy|* text=auto||a.txt|a\nb\n|a\r\nb\r\n|--skip-worktree"
  "text=auto, assume-unchanged, changed|* text=auto||a.txt|a\nb\n|x\r\ny\n|--assume-unchanged"
  "eol=crlf, skip-worktree|*.txt eol=crlf||a.txt|a\nb\n|a\nb\n|--skip-worktree"
  "core.autocrlf=true, assume-unchanged||core.autocrlf=true|a.txt|a\nb\n|a\nb\n|--assume-unchanged"
  "sparse checkout, a present file|* text=auto|core.sparseCheckout=true|a.txt|a\nb\n|a\r\nb\r\n|--skip-worktree"
  "sparse checkout expecting files outside|* text=auto|core.sparseCheckout=true,sparse.expectFilesOutsideOfPatterns=true|a.txt|a\nb\n|a\r\nb\r\n|--skip-worktree"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name attributes config path index work bit <<<"$entry"
  rm -rf "${scratch:?}/repo" "$scratch/co"
  git init -q "$scratch/repo"
  cd "$scratch/repo" || exit 2
  IFS=',' read -r -a settings <<<"$config"
  for setting in "${settings[@]}"; do
    git config "${setting%%=*}" "${setting#*=}"
  done
  if [[ -n $attributes ]]; then
    printf '%s\n' "$attributes" >.gitattributes
    git add .gitattributes 2>/dev/null
  fi
  mkdir -p "$(dirname "$path")"
  # The index copy exactly as given, whatever the attributes would make of it.
  blob=$(printf "$index" | git hash-object -w --no-filters --stdin)
  git update-index --add --cacheinfo "100644,$blob,$path"
  git commit -qm case
  git checkout-index --prefix="$scratch/co/" -- "$path"
  printf "$work" >"$path"
  # git's own word on whether it leaves the file alone: nothing below may write the index
  # before zentrova-cli has looked at it, as git writes a bit it clears.
  left=false
  tag=
  if [[ -n $bit ]]; then
    git update-index "$bit" -- "$path"
    tag=$(git ls-files -v -- "$path" | cut -c1)
    rm -rf "$scratch/co2"
    if [[ $tag == S ]]; then
      left=true
      if git checkout-index --prefix="$scratch/co2/" -- "$path" 2>/dev/null || [[ -e $scratch/co2/$path ]]; then
        fail "$name: git's checkout-index wrote a skip-worktree file"
      fi
    elif [[ $tag == [a-z] ]]; then
      left=true
    fi
  fi
  # git's own word on whether the file is text: its attributes, or its content check where
  # the attributes leave that to it.
  read -r i_eol _ attr _ < <(git ls-files --eol -- "$path")
  attr=${attr#attr/}
  skip=false
  if [[ $attr =~ (^|\ )-text ]]; then
    skip=true
  elif [[ $i_eol == i/-text && ! $attr =~ (^|\ )(text|eol=)[a-z]*($|\ ) ]]; then
    skip=true
  fi
  if $skip || $left; then
    cp "$path" "$scratch/wanted"
  else
    cp "$scratch/co/$path" "$scratch/wanted"
  fi
  cp "$path" "$scratch/before"

  "$cli" --check "$path" >"$scratch/out" 2>"$scratch/err"
  status=$?
  if cmp -s "$scratch/before" "$scratch/wanted"; then expected=0; else expected=1; fi
  [[ $status == "$expected" ]] ||
    fail "$name: --check exits with $status, git's bytes say $expected: $(cat "$scratch/out" "$scratch/err")"
  wanted_column=$("$cli" --info "$path" | sed -n 2p | cut -f 12)
  if $skip || $left; then
    [[ $wanted_column == skip ]] || fail "$name: --info wants '$wanted_column' of what git takes as binary or leaves alone"
  fi
  "$cli" -q -i "$path" 2>"$scratch/err" || fail "$name: the fix failed: $(cat "$scratch/err")"
  cmp -s "$path" "$scratch/wanted" ||
    fail "$name: the fix wrote $(hex "$path"), git writes $(hex "$scratch/wanted")"
  if ! $skip && [[ -n $(git status --porcelain -- "$path") ]]; then
    fail "$name: git status is not clean after the fix: $(git status --porcelain -- "$path")"
  fi
  if $left; then
    [[ -z $(git status --porcelain -- "$path") ]] || fail "$name: git status looks at a file it leaves alone"
  fi
  if $skip || $left; then
    # A named convention never turns what git takes as binary into text either, nor writes
    # what git leaves alone; neither does --renormalize.
    "$cli" -q -i -t lf "$path"
    cmp -s "$path" "$scratch/before" || fail "$name: -t lf changed a file git takes as binary or leaves alone"
    "$cli" -q -i --renormalize "$path"
    cmp -s "$path" "$scratch/before" || fail "$name: --renormalize changed a file git takes as binary or leaves alone"
    if [[ $tag == S ]]; then
      git add --renormalize -- "$path" 2>/dev/null
      [[ $(git rev-parse ":$path") == "$blob" ]] || fail "$name: git add --renormalize stored a skip-worktree file"
    fi
  else
    # --renormalize: what git add --renormalize stores.
    cp "$scratch/before" "$path"
    git add --renormalize -- "$path" 2>/dev/null
    git cat-file blob ":$path" >"$scratch/renormalized"
    git update-index --add --cacheinfo "100644,$blob,$path"
    "$cli" -q -i --renormalize "$path" 2>"$scratch/err" ||
      fail "$name: --renormalize failed: $(cat "$scratch/err")"
    cmp -s "$path" "$scratch/renormalized" ||
      fail "$name: --renormalize wrote $(hex "$path"), git add --renormalize stores $(hex "$scratch/renormalized")"
  fi
done

# A careless copy: a repository of many kinds of files, a third of them with their breaks
# flipped (as an editor or an archive tool on another system would), fixed with -i -r .
rm -rf "${scratch:?}/repo"
git init -q "$scratch/repo"
cd "$scratch/repo" || exit 2
printf '* text=auto\n*.bat eol=crlf\n*.sh eol=lf\n*.bin binary\n' >.gitattributes
mkdir -p src/deep .github/workflows docs
for n in $(seq 1 30); do
  case $((n % 6)) in
  0) file=src/f$n.c ;;
  1) file=src/deep/s$n.sh ;;
  2) file=docs/d$n.bat ;;
  3) file=.github/workflows/w$n.yml ;;
  4) file=docs/n$n.md ;;
  5) file=src/b$n.bin ;;
  esac
  for line in $(seq 1 $((n % 5 + 2))); do
    printf 'line %d of %s\n' "$line" "$file"
  done >"$file"
done
git add . 2>/dev/null
# Two files committed with CR LF under text=auto, which git keeps as they are.
for file in docs/n4.md src/f6.c; do
  blob=$(sed 's/$/\r/' "$file" | git hash-object -w --no-filters --stdin)
  git update-index --cacheinfo "100644,$blob,$file"
done
git commit -qm tree
rm -rf -- * .github
git checkout -q -- .
n=0
while IFS= read -r -d '' file; do
  n=$((n + 1))
  # Binary files stay as they are: a fix leaves them alone, so flipping them would only
  # show that.
  [[ $((n % 3)) == 0 && $file != *.bin ]] || continue
  if grep -q $'\r' "$file"; then
    sed -i 's/\r$//' "$file"
  else
    sed -i 's/$/\r/' "$file"
  fi
done < <(git ls-files -z)
flipped=$(git status --porcelain | wc -l)
[[ $flipped -gt 5 ]] || fail "the careless copy flipped only $flipped files"
# Two flipped files the user told git to leave alone, and one that is not flipped: their
# bytes stay the user's.
mapfile -t marked < <(git status --porcelain | grep -v '\.bin$' | cut -c4- | head -2)
git ls-files | grep -v '\.bin$' | grep -vxF -e "${marked[0]}" -e "${marked[1]}" | head -1 >"$scratch/kept"
git update-index --skip-worktree -- "${marked[0]}" "$(cat "$scratch/kept")"
git update-index --assume-unchanged -- "${marked[1]}"
mkdir -p "$scratch/marked"
for file in "${marked[@]}" "$(cat "$scratch/kept")"; do
  cp --parents "$file" "$scratch/marked"
done
"$cli" -i -r . 2>"$scratch/err" >/dev/null || fail "the fix of the careless copy failed"
grep -q 'skipped (.*1 assume-unchanged' "$scratch/err" && grep -q 'skipped (.*2 skip-worktree' "$scratch/err" ||
  fail "the fix of the careless copy counts $(cat "$scratch/err")"
"$cli" --check -v -- "${marked[0]}" 2>&1 | grep -qF "${marked[0]}: left alone, as index: skip-worktree says" ||
  fail "--check -v says of a skip-worktree file: $("$cli" --check -v -- "${marked[0]}" 2>&1)"
[[ -z $(git status --porcelain) ]] ||
  fail "git status after fixing a careless copy: $(git status --porcelain | tr '\n' ' ')"
"$cli" --check -r . >"$scratch/out" 2>/dev/null || fail "a check after the fix lists $(cat "$scratch/out")"
for file in "${marked[@]}" "$(cat "$scratch/kept")"; do
  cmp -s "$file" "$scratch/marked/$file" || fail "the fix of the careless copy wrote $file, which git leaves alone"
done
git update-index --no-skip-worktree -- "${marked[0]}" "$(cat "$scratch/kept")"
git update-index --no-assume-unchanged -- "${marked[1]}"
[[ $(git status --porcelain | cut -c4- | sort | tr '\n' ' ') == "$(printf '%s\n' "${marked[@]}" | sort | tr '\n' ' ')" ]] ||
  fail "git status once the bits are gone: $(git status --porcelain | tr '\n' ' ')"

# A sparse checkout: a file outside its patterns that is present again is any other tracked
# file to git (it clears the skip bit), unless the checkout expects such files.
for expect in false true; do
  rm -rf "${scratch:?}/repo"
  git init -q "$scratch/repo"
  cd "$scratch/repo" || exit 2
  git config sparse.expectFilesOutsideOfPatterns $expect
  printf '* text=auto\n' >.gitattributes
  mkdir in out
  printf 'a\nb\n' >in/f
  printf 'a\nb\n' >out/g
  git add . && git commit -qm tree
  git sparse-checkout set in 2>/dev/null || fail "git sparse-checkout failed"
  [[ ! -e out/g ]] || fail "the sparse checkout kept out/g"
  mkdir -p out
  printf 'a\r\nb\r\n' >out/g
  cp out/g "$scratch/before"
  "$cli" -q -i -r . || fail "the fix of a sparse checkout failed"
  if [[ $(git ls-files -v out/g | cut -c1) == S ]]; then
    cmp -s out/g "$scratch/before" || fail "expectFilesOutsideOfPatterns=$expect: the fix wrote a skip-worktree file"
  else
    [[ -z $(git status --porcelain) ]] ||
      fail "expectFilesOutsideOfPatterns=$expect: git status after the fix: $(git status --porcelain | tr '\n' ' ')"
  fi
done

echo "$failures failures"
[[ $failures -eq 0 ]]
