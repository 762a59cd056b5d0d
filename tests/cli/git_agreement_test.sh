#!/usr/bin/env bash
# zentrova-cli's rules mode held against git itself. Each case sets attributes, config, the
# bytes of the index copy and the bytes of the work tree; what the file should hold comes
# from git alone: `git checkout-index` for what a checkout writes, `git ls-files --eol` for
# whether git takes the file as text, `git add --renormalize` for what --renormalize asks.
# Then --check must list the file exactly when its bytes differ, a fix must write git's
# bytes, and `git status` must be clean afterwards. A last part copies a generated
# repository carelessly (a third of its files with their breaks flipped) and fixes it.
#
#   bash git_agreement_test.sh PATH/TO/zentrova-cli
set -u
cli=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/../git_scratch.sh"
hex() { od -An -tx1 -v "$1" | tr -s ' \n' ' '; }

# name | .gitattributes | git config (k=v,k=v) | path | index bytes | work tree bytes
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
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name attributes config path index work <<<"$entry"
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
  if $skip; then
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
  if $skip; then
    [[ $wanted_column == skip ]] || fail "$name: --info wants '$wanted_column' of what git takes as binary"
  fi
  "$cli" -q -i "$path" 2>"$scratch/err" || fail "$name: the fix failed: $(cat "$scratch/err")"
  cmp -s "$path" "$scratch/wanted" ||
    fail "$name: the fix wrote $(hex "$path"), git writes $(hex "$scratch/wanted")"
  if ! $skip && [[ -n $(git status --porcelain -- "$path") ]]; then
    fail "$name: git status is not clean after the fix: $(git status --porcelain -- "$path")"
  fi
  if $skip; then
    # A named convention never turns what git takes as binary into text either.
    "$cli" -q -i -t lf "$path"
    cmp -s "$path" "$scratch/before" || fail "$name: -t lf changed a file git takes as binary"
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
"$cli" -q -i -r . || fail "the fix of the careless copy failed"
[[ -z $(git status --porcelain) ]] ||
  fail "git status after fixing a careless copy: $(git status --porcelain | tr '\n' ' ')"
"$cli" --check -r . >"$scratch/out" 2>/dev/null || fail "a check after the fix lists $(cat "$scratch/out")"

echo "$failures failures"
[[ $failures -eq 0 ]]
