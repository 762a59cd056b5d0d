#!/usr/bin/env bash
# Times whole file runs of zentrova_run_file on each dense input class (short lines, tabs,
# all NUL, UTF-16LE, LF only, a random mix of key bytes) against ordinary text of the same
# size, and prints each time as a multiple of the ordinary text's, with the goal: at most
# 1.5 times, and each CPU time as a multiple of that of `dd bs=64K` on the same source. Sources are made one class at a time and removed after their runs.
#
#   bash bench/dense_file_runs.sh PATH/TO/zentrova_run_file [MORE/zentrova_run_file ...]
#
# With several run_file programs (say, two builds to compare), each class is timed with
# each program, in the order given.
#
# Environment:
#   ZENTROVA_BENCH_DIR    scratch folder (default: bench-scratch beside the first program)
#   ZENTROVA_BENCH_MIB    size of every source in MiB (default 1024)
#   ZENTROVA_BENCH_RUNS   timed runs per program and class, the median counts (default 3)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"

if [[ $# -lt 1 ]]; then
  echo "usage: bash $0 PATH/TO/zentrova_run_file [MORE ...]" >&2
  exit 2
fi
programs=()
for program in "$@"; do
  [[ -x $program ]] || { echo "not a program: $program" >&2; exit 2; }
  programs+=("$(realpath "$program")")
done
scratch=${ZENTROVA_BENCH_DIR:-$(dirname "${programs[0]}")/../bench-scratch}
mib=${ZENTROVA_BENCH_MIB:-1024}
runs=${ZENTROVA_BENCH_RUNS:-3}
mkdir -p "$scratch"
scratch=$(realpath "$scratch")
source=$scratch/dense-source
target=$scratch/dense-target
piece=$scratch/dense-piece
trap 'rm -f "$source" "$target" "$piece"' EXIT

# make_source CLASS: one MiB of the class in $piece, repeated to $mib MiB in $source.
# (yes and friends end on a broken pipe, which is their way of stopping here.)
make_source() {
  set +o pipefail
  case $1 in
    text) # the text chunk of compare_file_runs.sh
      text_chunk >"$piece" ;;
    short_lines) yes $'ab\r' | head -c 1048576 >"$piece" ;;
    tabs) yes $'a\tb' | tr '\n' '\t' | head -c 1048576 >"$piece" ;;
    all_nul) head -c 1048576 /dev/zero >"$piece" ;;
    lf_only) head -c 1048576 /dev/zero | tr '\000' '\n' >"$piece" ;;
    utf16le) # the text class, half a MiB of it, with a NUL after every byte
      make_source text
      head -c 524288 "$source" | iconv -f LATIN1 -t UTF-16LE >"$piece" ;;
    key_mix) # CR, LF, TAB and NUL at random
      local keys
      keys=$(for _ in $(seq 64); do printf '\\r\\n\\t\\000'; done)
      head -c 1048576 /dev/urandom | tr '\000-\377' "$keys" >"$piece" ;;
  esac
  set -o pipefail
  for ((i = 0; i < mib; i++)); do cat "$piece"; done >"$source"
}

# median_of PROGRAM OPTIONS...: the median wall, user, system and CPU seconds of $runs runs
# after one warm-up run (which also brings the source into the page cache).
median_of() {
  local program=$1
  shift
  median_run "$runs" "rm -f '$target'" "'$program' $* '$source' '$target'"
}

# class  options  (the options the class is meant for)
cases=(
  "text --mode unix"
  "text --mode pc"
  "short_lines --mode unix"
  "short_lines --mode pc"
  "tabs --tabs"
  "all_nul --strip-nulls"
  "utf16le --strip-nulls --mode unix"
  "utf16le --strip-nulls --mode pc"
  "lf_only --mode unix"
  "lf_only --mode pc"
  "key_mix --strip-nulls --tabs --mode pc"
)
declare -A base
echo "whole file runs of $mib MiB, medians of $runs runs (source in the page cache); times in"
echo "seconds; cpu x dd: CPU time over that of dd bs=64K copying the same source"
printf '%-44s %-8s %8s %8s %8s %8s %9s %9s  %s\n' "class and options" "program" "wall" "user" "sys" \
  "cpu" "cpu x dd" "x text" "goal <= 1.5"
made=""
for case in "${cases[@]}"; do
  read -r class options <<<"$case"
  if [[ $class != "$made" ]]; then
    make_source "$class"
    made=$class
    read -r _ _ _ dd_cpu <<<"$(median_run "$runs" "rm -f '$target'" \
      "dd if='$source' of='$target' bs=64K status=none")"
  fi
  for p in "${!programs[@]}"; do
    read -r real user sys total <<<"$(median_of "${programs[$p]}" $options)"
    if [[ $class == text ]]; then
      # Ordinary text to the same convention is the measure of the classes after it; the
      # other dense classes are held against text to UNIX.
      base[$p]=${base[$p]:-$real}
    fi
    times=$(awk -v r="$real" -v b="${base[$p]}" 'BEGIN { printf "%.2f", r / b }')
    verdict=$(awk -v t="$times" 'BEGIN { print (t <= 1.5 ? "PASS" : "FAIL") }')
    printf '%-44s %-8s %8.3f %8.3f %8.3f %8.3f %9.2f %9s  %s\n' "$class $options" "#$((p + 1))" \
      "$real" "$user" "$sys" "$total" "$(awk -v c="$total" -v d="$dd_cpu" 'BEGIN { print c / d }')" \
      "$times" "$verdict"
  done
done
