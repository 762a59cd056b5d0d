#!/usr/bin/env bash
# Times whole file runs of zentrova_run_file on 1 GiB of text against `cat src > dst`,
# `dd bs=64K`, `cp`, `dos2unix -n` and `unix2dos -n` on the same files, in one go (wall
# and CPU time, medians), and prints the ratios with their goals, PASS or FAIL each. Peak memory of a 1 GiB run is compared with that
# of a 16 MiB run. Then the CPU time (user + system) of CR LF -> LF and LF -> CR LF runs in
# 64 KiB blocks and in larger pieces (--piece) against `dd bs=64K`, the least of several
# primed runs taken side by side, with their goals.
#
#   bash bench/compare_file_runs.sh PATH/TO/zentrova_run_file [PATH/TO/zentrova-cli]
#
# zentrova-cli defaults to the one built beside zentrova_run_file, and is left out when missing.
#
# Environment:
#   ZENTROVA_BENCH_DIR    scratch folder for the sources and targets
#                         (default: bench-scratch beside the build's bench folder)
#   ZENTROVA_BENCH_MIB    size of the large sources in MiB (default 1024)
#   ZENTROVA_BENCH_RUNS   timed runs per command, the median counts (default 5)
#   ZENTROVA_BENCH_KEEP   1 keeps the generated sources for the next call (default 0)
#   ZENTROVA_BENCH_PIECES the piece sizes in KiB the CPU table tries beside 64 (default
#                         "128 256 512")
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"

if [[ $# -lt 1 || $# -gt 2 || ! -x $1 || ($# -eq 2 && ! -x ${2:-}) ]]; then
  echo "usage: bash $0 PATH/TO/zentrova_run_file [PATH/TO/zentrova-cli]" >&2
  exit 2
fi
run_file=$(realpath "$1")
# zentrova-cli beside the run file's build, when no other is named.
cli=${2:-$(dirname "$run_file")/../cli/zentrova-cli}
if [[ -x $cli ]]; then cli=$(realpath "$cli"); else cli=; fi
pieces=${ZENTROVA_BENCH_PIECES:-128 256 512}
scratch=${ZENTROVA_BENCH_DIR:-$(dirname "$run_file")/../bench-scratch}
mib=${ZENTROVA_BENCH_MIB:-1024}
runs=${ZENTROVA_BENCH_RUNS:-5}
keep=${ZENTROVA_BENCH_KEEP:-0}
small_mib=16

for tool in dos2unix unix2dos awk; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done
mkdir -p "$scratch"
scratch=$(realpath "$scratch")
crlf=$scratch/source-crlf.txt
lf=$scratch/source-lf.txt
small=$scratch/source-small-crlf.txt
target=$scratch/target.txt
cleanup() {
  rm -f "$target"
  if [[ $keep != 1 ]]; then
    rm -f "$crlf" "$lf" "$small" "$scratch/chunk.txt"
    rmdir "$scratch" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# Text-like sources: one MiB of whole lines of mixed length (words, blanks, some tabs), repeated.
# Sources of the right size from an earlier kept call are reused.
if [[ ! -f $crlf || $(stat -c %s "$crlf") -ne $((mib << 20)) || ! -f $lf ]]; then
  echo "generating ${mib} MiB sources in $scratch ..." >&2
  text_chunk >"$scratch/chunk.txt"
  for ((i = 0; i < mib; i++)); do cat "$scratch/chunk.txt"; done >"$crlf"
  tr -d '\r' <"$crlf" >"$lf"
  for ((i = 0; i < small_mib; i++)); do cat "$scratch/chunk.txt"; done >"$small"
fi

declare -A seconds cpu
# time_command KEY COMMAND: the medians of $runs runs, each writing a fresh target.
time_command() {
  local wall user sys total
  read -r wall user sys total <<<"$(median_run "$runs" "rm -f '$target'" "$2")"
  seconds[$1]=$wall
  cpu[$1]=$total
  printf '  %-28s wall %7.3f s  cpu %7.3f s (user %6.3f sys %6.3f)  %6.0f MiB/s\n' "$1" "$wall" \
    "$total" "$user" "$sys" "$(awk -v s="$wall" -v m="$mib" 'BEGIN { print m / s }')"
}

# The runs must give the right bytes before their times mean anything: the LF source is
# the CR LF source without its CRs.
"$run_file" --mode unix "$crlf" "$target" 2>/dev/null
cmp -s "$target" "$lf" || { echo "zentrova crlf -> unix differs from the LF source" >&2; exit 1; }
"$run_file" --mode pc "$lf" "$target" 2>/dev/null
cmp -s "$target" "$crlf" || { echo "zentrova lf -> pc differs from the CR LF source" >&2; exit 1; }

echo "whole file runs of $mib MiB, medians of $runs runs (source in the page cache):"
time_command "cat crlf" "cat '$crlf' > '$target'"
time_command "cat lf" "cat '$lf' > '$target'"
# Where cat copies inside the kernel (copy_file_range, coreutils 9 and later), it never
# brings the bytes to user space as any translating tool must; dd with the run's block
# size shows the cost of that round trip alone.
time_command "dd bs=64K crlf (reference)" "dd if='$crlf' of='$target' bs=64K status=none"
time_command "cp crlf" "cp '$crlf' '$target'"
for mode in pc mac unix oddball; do
  time_command "zentrova crlf -> $mode" "'$run_file' --mode $mode '$crlf' '$target'"
  time_command "zentrova lf -> $mode" "'$run_file' --mode $mode '$lf' '$target'"
done
time_command "dos2unix -n crlf" "dos2unix -q -n '$crlf' '$target'"
time_command "unix2dos -n lf" "unix2dos -q -n '$lf' '$target'"

peak_kib() { # source
  "$run_file" --mode unix "$1" "$target" 2>&1 | awk '/^peak rss KiB/ { print $4 }'
}
peak_small=$(peak_kib "$small")
peak_large=$(peak_kib "$crlf")
rm -f "$target"


echo
echo "ratios:"
for mode in pc mac unix oddball; do
  goal "zentrova crlf -> $mode / cat" "$(ratio "zentrova crlf -> $mode" "cat crlf")" "<=" 1.3
  goal "zentrova lf -> $mode / cat" "$(ratio "zentrova lf -> $mode" "cat lf")" "<=" 1.3
done
# The copy through user space that any translating tool must make, in CPU time: what is
# left above it is the translation itself.
cpu_ratio() { awk -v a="${cpu[$1]}" -v b="${cpu[$2]}" 'BEGIN { printf "%.4f", a / b }'; }
for run in "crlf -> unix" "lf -> pc"; do
  goal "zentrova $run CPU / dd bs=64K CPU" "$(cpu_ratio "zentrova $run" "dd bs=64K crlf (reference)")" "<=" 1.1
done
printf '  %-52s %8.2f  (for reference)\n' "cp CPU / dd bs=64K CPU" "$(cpu_ratio "cp crlf" "dd bs=64K crlf (reference)")"
goal "dos2unix -n / zentrova crlf -> unix" "$(ratio "dos2unix -n crlf" "zentrova crlf -> unix")" ">=" 6
goal "unix2dos -n / zentrova lf -> pc" "$(ratio "unix2dos -n lf" "zentrova lf -> pc")" ">=" 10
echo
echo "peak resident memory: ${small_mib} MiB run ${peak_small} KiB, ${mib} MiB run ${peak_large} KiB"
# Allows for page-granular noise; a run holding even a sliver of the file would exceed it.
goal "peak KiB growth, ${mib} MiB run over ${small_mib} MiB run" \
  "$((peak_large - peak_small))" "<=" 256

# CPU against dd bs=64K, the least of the rounds, every command primed once and all taken in
# turn each round: a machine's first writes into fresh memory cost far more, for dd too.
echo
echo "CPU (user + system) against dd bs=64K, least of $runs primed runs side by side, on $(df --output=fstype "$scratch" | tail -1):"
declare -a table=("dd bs=64K" "dd if='$crlf' of='$target' bs=64K status=none"
  "dd bs=256K" "dd if='$crlf' of='$target' bs=256K status=none"
  "crlf -> unix, 64K" "'$run_file' --mode unix '$crlf' '$target'"
  "lf -> pc, 64K" "'$run_file' --mode pc '$lf' '$target'")
for kib in $pieces; do
  table+=("crlf -> unix, ${kib}K" "'$run_file' --piece $((kib << 10)) --mode unix '$crlf' '$target'"
    "lf -> pc, ${kib}K" "'$run_file' --piece $((kib << 10)) --mode pc '$lf' '$target'")
done
if [[ -n $cli ]]; then
  table+=("zentrova-cli -o crlf -> unix" "'$cli' -q -t unix -o '$target' '$crlf'"
    "zentrova-cli -o lf -> pc" "'$cli' -q -t pc -o '$target' '$lf'")
fi
declare -A least
while IFS=$'\t' read -r name total user sys wall; do
  least[$name]=$total
  printf '  %-30s cpu %7.3f s (user %6.3f sys %6.3f)  wall %7.3f s\n' "$name" "$total" "$user" "$sys" "$wall"
done < <(least_cpu_side_by_side "$runs" "rm -f '$target'" "${table[@]}")
rm -f "$target"
over_dd() { awk -v a="${least[$1]}" -v b="${least[dd bs=64K]}" 'BEGIN { printf "%.4f", a / b }'; }
goal "engine 64K crlf -> unix CPU / dd bs=64K" "$(over_dd "crlf -> unix, 64K")" "<=" 1.25
goal "engine 64K lf -> pc CPU / dd bs=64K" "$(over_dd "lf -> pc, 64K")" "<=" 1.35
for kib in $pieces; do
  printf '  %-52s %8.2f / %.2f  (crlf -> unix / lf -> pc)\n' "engine ${kib}K pieces CPU / dd bs=64K" \
    "$(over_dd "crlf -> unix, ${kib}K")" "$(over_dd "lf -> pc, ${kib}K")"
done
if [[ -n $cli ]]; then
  goal "zentrova-cli -o crlf -> unix CPU / dd bs=64K" "$(over_dd "zentrova-cli -o crlf -> unix")" "<=" 1.1
  goal "zentrova-cli -o lf -> pc CPU / dd bs=64K" "$(over_dd "zentrova-cli -o lf -> pc")" "<=" 1.2
fi
printf '  %-52s %8.2f  (for reference)\n' "dd bs=256K CPU / dd bs=64K" "$(over_dd "dd bs=256K")"

echo
if ((failures > 0)); then
  echo "$failures goal(s) missed"
else
  echo "all goals met"
fi
