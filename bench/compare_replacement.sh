#!/usr/bin/env bash
# Times what the safe replacement of targets costs on 1 GiB of text, best of N runs each:
#  - a run into a new target, against the same run of another build (before/after), if given;
#  - replacing an existing target: with the syncs that make it durable, without them, and
#    `cp` over an existing file (with and without `sync` of the file) beside them;
#  - then many small files replaced in place, batched and one by one (zentrova_in_place_batch,
#    when it sits beside zentrova_run_file).
#
#   bash bench/compare_replacement.sh PATH/TO/zentrova_run_file [PATH/TO/OLDER/zentrova_run_file]
#
# Environment:
#   ZENTROVA_BENCH_DIR    scratch folder (default: bench-scratch beside the build's bench folder)
#   ZENTROVA_BENCH_MIB    size of the source in MiB (default 1024)
#   ZENTROVA_BENCH_RUNS   timed runs per command, the best one counts (default 5)
#   ZENTROVA_BENCH_FILES  small files for the batch (default 20000)
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 || ! -x $1 || ($# -eq 2 && ! -x ${2:-}) ]]; then
  echo "usage: bash $0 PATH/TO/zentrova_run_file [PATH/TO/OLDER/zentrova_run_file]" >&2
  exit 2
fi
run_file=$(realpath "$1")
older=${2:+$(realpath "$2")}
scratch=${ZENTROVA_BENCH_DIR:-$(dirname "$run_file")/../bench-scratch}
mib=${ZENTROVA_BENCH_MIB:-1024}
runs=${ZENTROVA_BENCH_RUNS:-5}
files=${ZENTROVA_BENCH_FILES:-20000}

mkdir -p "$scratch"
scratch=$(realpath "$scratch")
source=$scratch/replace-source.txt
target=$scratch/replace-target.txt
trap 'rm -f "$source" "$target"; rmdir "$scratch" 2>/dev/null || true' EXIT

echo "generating a ${mib} MiB LF source in $scratch ..." >&2
awk 'BEGIN { srand(20261215); line = ""
  for (i = 0; i < 16384; i++) { n = int(rand() * 120); s = ""
    for (j = 0; j < n; j++) s = s sprintf("%c", 97 + int(rand() * 26)); printf "%s\n", s } }' \
  | head -c 1048576 >"$scratch/chunk.txt"
for ((i = 0; i < mib; i++)); do cat "$scratch/chunk.txt"; done >"$source"
rm -f "$scratch/chunk.txt"

# best_seconds PREPARE COMMAND: the shortest wall time of $runs runs, PREPARE before each.
best_seconds() {
  local best="" start end i
  for ((i = 0; i <= runs; i++)); do
    bash -c "$1" >/dev/null 2>&1
    start=$(date +%s%N)
    bash -c "$2" >/dev/null 2>&1
    end=$(date +%s%N)
    # The first run warms the page cache and is not counted.
    if ((i > 0)) && [[ -z $best || $((end - start)) -lt $best ]]; then best=$((end - start)); fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}
report() { # label prepare command
  local s
  s=$(best_seconds "$2" "$3")
  printf '  %-46s %8.3f s  %7.0f MiB/s\n' "$1" "$s" "$(awk -v s="$s" -v m="$mib" 'BEGIN { print m / s }')"
}

fresh="rm -f '$target'"
# A clean old target: its own write-back must not be charged to the run that replaces it.
existing="cp '$source' '$target' && sync '$target'"

echo "into a new target, best of $runs (LF -> PC):"
report "zentrova (this build)" "$fresh" "'$run_file' --mode pc '$source' '$target'"
if [[ -n $older ]]; then
  report "zentrova (older build)" "$fresh" "'$older' --mode pc '$source' '$target'"
fi
echo "replacing an existing ${mib} MiB target, best of $runs:"
report "zentrova LF -> PC, durable (fsync)" "$existing" "'$run_file' --mode pc '$source' '$target'"
report "zentrova LF -> PC, --no-durable" "$existing" \
  "'$run_file' --mode pc --no-durable '$source' '$target'"
report "cp over an existing file" "$existing" "cp '$source' '$target'"
report "cp over an existing file, then sync it" "$existing" "cp '$source' '$target' && sync '$target'"

batch=$(dirname "$run_file")/zentrova_in_place_batch
if [[ -x $batch ]]; then
  echo "many small files in place:"
  "$batch" --files "$files" "$scratch" | sed 's/^/  /'
fi
