#!/usr/bin/env bash
# The cost of following a project's rules, and of bringing a mostly-right tree in place.
#   bash bench/rules_bench.sh [path/to/zentrova-cli]
# CPU time (user + sys, the least of several runs): the machine may be shared, and CPU time
# is what the tool spends whoever else runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/bench_lib.sh"
cli=$(realpath "${1:-build/cli/zentrova-cli}")
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work GIT_CONFIG_NOSYSTEM=1

# cpu_seconds PREPARE COMMAND...: least user+sys of $runs runs of COMMAND, PREPARE run (untimed)
# before each. Read from bash's times (milliseconds; /usr/bin/time rounds to 10 ms, as much as
# a whole run of a small tree), its children's line, which counts their children too.
cpu_seconds() {
  local prepare=$1 best=""
  shift
  for ((i = 0; i < runs; i++)); do
    eval "$prepare"
    local t
    t=$(bash -c '"$@" >/dev/null 2>&1; times' _ "$@" | tail -1 |
      awk '{ for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] } print s }')
    if [[ -z "$best" ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

echo "== rules on a copy of /usr/include ($(find /usr/include -type f | wc -l) files)"
cp -r /usr/include "$work/inc"
declare -A seconds
seconds[plain]=$(cpu_seconds : "$cli" --check -r -t lf "$work/inc")
printf 'root = true\n[*]\nindent_style = space\n' >"$work/inc/.editorconfig"
seconds[indent]=$(cpu_seconds : "$cli" --check -r "$work/inc")
printf '  --check -r -t lf: %ss CPU, --check -r (.editorconfig without line-break keys): %ss CPU\n' \
  "${seconds[plain]}" "${seconds[indent]}"
goal "rules / plain, .editorconfig about indents only" "$(ratio indent plain)" "<=" 1.25
printf 'root = true\n[*]\nend_of_line = lf\n[*.{h,hpp}]\ninsert_final_newline = false\n' \
  >"$work/inc/.editorconfig"
seconds[rules]=$(cpu_seconds : "$cli" --check -r "$work/inc")
printf '  --check -r (.editorconfig with end_of_line for every file): %ss CPU\n' "${seconds[rules]}"
goal "rules / plain, end_of_line for every file" "$(ratio rules plain)" "<=" 1.25

git -C "$work/inc" init -q
printf '*.h text eol=lf\n*.hpp text\n*.png binary\n' >"$work/inc/.gitattributes"
git -C "$work/inc" add -A >/dev/null 2>&1
seconds[git_plain]=$(cpu_seconds : "$cli" --check -r -t lf "$work/inc")
seconds[git_rules]=$(cpu_seconds : "$cli" --check -r "$work/inc")
printf '  in a git work tree: --check -r -t lf: %ss CPU, --check -r: %ss CPU\n' \
  "${seconds[git_plain]}" "${seconds[git_rules]}"
goal "rules / plain, git work tree with both rule files" "$(ratio git_rules git_plain)" "<=" 1.25
# text=auto on every file: each tracked file's answer depends on its index copy, which git's
# stat data spares reading while the file is as added.
printf '* text=auto\n' >"$work/inc/.gitattributes"
git -C "$work/inc" add -A >/dev/null 2>&1
seconds[auto_plain]=$(cpu_seconds : "$cli" --check -r -t lf "$work/inc")
seconds[auto_rules]=$(cpu_seconds : "$cli" --check -r "$work/inc")
printf '  * text=auto, every file tracked: --check -r -t lf: %ss CPU, --check -r: %ss CPU\n' \
  "${seconds[auto_plain]}" "${seconds[auto_rules]}"
goal "rules / plain, * text=auto" "$(ratio auto_rules auto_plain)" "<=" 1.25

echo "== a tree where 1 file in 100 needs a change (3000 files of 8 KiB)"
mkdir -p "$work/tree/d"
text_chunk | tr -d '\r' >"$work/chunk"
# Whole lines only: a last line cut short would end in a lone CR after sed, which the guard
# rightly skips, and the changed files would not be translated at all.
head -c 8192 "$work/chunk" | sed '$d' >"$work/lf"
sed 's/$/\r/' "$work/lf" >"$work/crlf"
for ((i = 0; i < 3000; i++)); do
  if ((i % 100 == 0)); then src=crlf; else src=lf; fi
  cp "$work/$src" "$work/tree/d/f$i.txt"
done
fresh='rm -rf "$work/t" && cp -a "$work/tree" "$work/t" && sync'
seconds[zentrova]=$(cpu_seconds "$fresh" "$cli" -q -i -r -t unix "$work/t")
seconds[dos2unix]=$(cpu_seconds "$fresh" find "$work/t" -type f -exec dos2unix -q {} +)
printf '  zentrova-cli -i -r: %ss CPU, find -exec dos2unix {} +: %ss CPU\n' \
  "${seconds[zentrova]}" "${seconds[dos2unix]}"
goal "dos2unix / zentrova-cli, 1 file in 100 to change" "$(ratio dos2unix zentrova)" ">=" 10
# Wall time too: dos2unix's cost is mostly the writes and syncs the tree did not need.
for tool in zentrova dos2unix; do
  eval "$fresh"
  start=$(date +%s.%N)
  if [[ $tool == zentrova ]]; then "$cli" -q -i -r -t unix "$work/t"; else find "$work/t" -type f -exec dos2unix -q {} +; fi
  printf '  %s wall: %.3fs\n' "$tool" "$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')"
done
exit $((failures > 0))
