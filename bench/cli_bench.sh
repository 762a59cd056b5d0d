#!/usr/bin/env bash
# Times zentrova-cli side by side with the engine's own file run and with dos2unix and tr, in
# one go, best of N runs each (hyperfine), and prints the ratios against their goals:
#   - one 1 GiB file: zentrova-cli --output against zentrova_run_file and `dos2unix -n`;
#   - 1 GiB from standard input to standard output through pipes, against `tr -d '\r'`;
#   - a tree of 20,000 text files of 1 to 20 KiB (about 155 MB): `-r -i --to unix` against
#     `find DIR -type f -exec dos2unix -q {} +` on a fresh copy each run, and `--check`
#     against `find DIR -type f -exec dos2unix -i {} +`; -j 1 against -j 2;
#   - peak resident memory of each kind of run (/usr/bin/time -v).
#
#   bash bench/cli_bench.sh PATH/TO/zentrova-cli PATH/TO/zentrova_run_file
#
# Environment:
#   ZENTROVA_BENCH_DIR    scratch folder (default: bench-cli-scratch beside zentrova-cli)
#   ZENTROVA_BENCH_MIB    size of the large source in MiB (default 1024)
#   ZENTROVA_BENCH_FILES  files in the tree (default 20000)
#   ZENTROVA_BENCH_RUNS   timed runs per command, the best one counts (default 5)
#   ZENTROVA_BENCH_KEEP   1 keeps the generated sources for the next call (default 0)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"

if [[ $# -ne 2 || ! -x $1 || ! -x $2 ]]; then
  echo "usage: bash $0 PATH/TO/zentrova-cli PATH/TO/zentrova_run_file" >&2
  exit 2
fi
cli=$(realpath "$1")
run_file=$(realpath "$2")
scratch=${ZENTROVA_BENCH_DIR:-$(dirname "$cli")/../bench-cli-scratch}
mib=${ZENTROVA_BENCH_MIB:-1024}
files=${ZENTROVA_BENCH_FILES:-20000}
runs=${ZENTROVA_BENCH_RUNS:-5}
keep=${ZENTROVA_BENCH_KEEP:-0}

for tool in hyperfine dos2unix tr awk find /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done
mkdir -p "$scratch"
scratch=$(realpath "$scratch")
crlf=$scratch/source-crlf.txt
lf=$scratch/source-lf.txt
small=$scratch/source-small-crlf.txt
master=$scratch/tree-master
work=$scratch/tree-work
target=$scratch/target.txt
cleanup() {
  rm -rf "$target" "$work" "$scratch"/*.csv "$scratch"/*.log
  if [[ $keep != 1 ]]; then
    rm -rf "$crlf" "$lf" "$small" "$master" "$scratch/chunk.txt"
    rmdir "$scratch" 2>/dev/null || true
  fi
}
trap cleanup EXIT

# --- sources ---------------------------------------------------------------------------------

# One MiB of whole CR LF lines of mixed length (words, blanks, some tabs), repeated.
if [[ ! -f $crlf || $(stat -c %s "$crlf") -ne $((mib << 20)) || ! -f $lf || ! -f $small ]]; then
  echo "generating a ${mib} MiB source in $scratch ..." >&2
  text_chunk >"$scratch/chunk.txt"
  for ((i = 0; i < mib; i++)); do cat "$scratch/chunk.txt"; done >"$crlf"
  tr -d '\r' <"$crlf" >"$lf"
  for ((i = 0; i < 16; i++)); do cat "$scratch/chunk.txt"; done >"$small"
fi

# A tree shaped like a source repository: 20 top folders of 10 subfolders, the files spread
# over them, sizes from 1 to 20 KiB leaning to the small end (mean about 7.5 KiB), each cut
# from the CR LF chunk at a line end.
if [[ ! -d $master || $(find "$master" -type f | wc -l) -ne $files ]]; then
  echo "generating a tree of $files files in $master ..." >&2
  rm -rf "$master"
  mkdir -p "$master"
  for ((a = 0; a < 20; a++)); do
    for ((b = 0; b < 10; b++)); do mkdir -p "$master/dir$a/sub$b"; done
  done
  awk -v files="$files" -v root="$master" 'BEGIN { RS = "\r\n"; srand(7) }
    { lines[NR] = $0 }
    END {
      at = 1
      for (f = 0; f < files; f++) {
        u = rand()
        size = 1024 + int(19456 * u * u)
        path = sprintf("%s/dir%d/sub%d/file%05d.txt", root, f % 20, int(f / 20) % 10, f)
        written = 0
        while (written < size) {
          printf "%s\r\n", lines[at] > path
          written += length(lines[at]) + 2
          at = at % NR + 1
        }
        close(path)
      }
    }' "$scratch/chunk.txt"
fi
tree_bytes=$(du -sb "$master" | awk '{ print $1 }')
sync

# --- timing ------------------------------------------------------------------------------------

declare -A seconds
# time_command KEY PREPARE COMMAND: the best wall time of $runs runs after a warm-up run.
time_command() {
  local csv=$scratch/hyperfine.csv
  if ! hyperfine --style none --warmup 1 --runs "$runs" --ignore-failure --prepare "$2" \
    --export-csv "$csv" "$3" >"$scratch/hyperfine.log" 2>&1; then
    cat "$scratch/hyperfine.log" >&2
    return 1
  fi
  seconds[$1]=$(awk -F, 'NR == 2 { printf "%.4f", $7 }' "$csv")
  printf '  %-40s %8.3f s\n' "$1" "${seconds[$1]}"
}
rate() { awk -v s="${seconds[$1]}" -v b="$2" 'BEGIN { printf "%.0f", b / s / 1e6 }'; }

# The runs must give the right bytes before their times mean anything.
"$cli" -q -t unix --output "$target" "$crlf"
cmp -s "$target" "$lf" || { echo "zentrova-cli crlf -> unix differs from the LF source" >&2; exit 1; }
"$cli" -t unix <"$crlf" | cmp -s - "$lf" || { echo "the filter differs from the LF source" >&2; exit 1; }

echo "one ${mib} MiB file, CR LF -> LF, best of $runs (source in the page cache):"
time_command "zentrova-cli --output" "rm -f '$target'" "'$cli' -q -t unix --output '$target' '$crlf'"
time_command "zentrova_run_file" "rm -f '$target'" "'$run_file' --mode unix '$crlf' '$target'"
time_command "dos2unix -n" "rm -f '$target'" "dos2unix -q -n '$crlf' '$target'"

echo
echo "${mib} MiB through pipes (cat | tool | cat > /dev/null):"
time_command "zentrova-cli filter" ":" "cat '$crlf' | '$cli' -t unix | cat > /dev/null"
time_command "tr -d '\\r'" ":" "cat '$crlf' | tr -d '\\r' | cat > /dev/null"
time_command "cat alone" ":" "cat '$crlf' | cat | cat > /dev/null"
echo "${mib} MiB through one pipe (cat | tool > /dev/null):"
time_command "zentrova-cli filter, one pipe" ":" "cat '$crlf' | '$cli' -t unix > /dev/null"
time_command "tr -d '\\r', one pipe" ":" "cat '$crlf' | tr -d '\\r' > /dev/null"

echo
echo "a tree of $files files, $((tree_bytes / 1000000)) MB, a fresh copy per run (synced first):"
copy="rm -rf '$work' && cp -a '$master' '$work' && sync"
time_command "zentrova-cli -r -i (default jobs)" "$copy" "'$cli' -q -r -i -t unix '$work'"
time_command "zentrova-cli -r -i -j 1" "$copy" "'$cli' -q -r -i -j 1 -t unix '$work'"
time_command "zentrova-cli -r -i -j 2" "$copy" "'$cli' -q -r -i -j 2 -t unix '$work'"
time_command "find -exec dos2unix -q" "$copy" "find '$work' -type f -exec dos2unix -q {} +"
rm -rf "$work" && cp -a "$master" "$work" && sync
time_command "zentrova-cli --check -r (default jobs)" ":" "'$cli' --check -r -t unix '$work' > /dev/null"
time_command "zentrova-cli --check -r -j 1" ":" "'$cli' --check -r -j 1 -t unix '$work' > /dev/null"
time_command "zentrova-cli --check -r -j 2" ":" "'$cli' --check -r -j 2 -t unix '$work' > /dev/null"
time_command "find -exec dos2unix -i" ":" "find '$work' -type f -exec dos2unix -i {} + > /dev/null"

# --- memory ------------------------------------------------------------------------------------

peak_kib() { # command... (--check exits with 1 when it finds files; that is no failure here)
  { /usr/bin/time -v "$@" 2>&1 >/dev/null || true; } |
    awk -F': ' '/Maximum resident set size/ { print $2 }'
}
peak_small=$(peak_kib "$cli" -q -t unix --output "$target" "$small")
peak_large=$(peak_kib "$cli" -q -t unix --output "$target" "$crlf")
peak_filter=$(peak_kib sh -c "'$cli' -t unix < '$crlf'")
rm -rf "$work" && cp -a "$master" "$work" && sync
peak_tree=$(peak_kib "$cli" -q -r -i -t unix "$work")
peak_check=$(peak_kib "$cli" --check -r -t unix "$master")
rm -f "$target"

# --- goals -------------------------------------------------------------------------------------


echo
echo "goals:"
goal "zentrova-cli --output / zentrova_run_file" "$(ratio "zentrova-cli --output" "zentrova_run_file")" "<=" 1.05
goal "dos2unix -n / zentrova-cli --output" "$(ratio "dos2unix -n" "zentrova-cli --output")" ">=" 6
goal "filter GB/s" "$(awk -v s="${seconds[zentrova-cli filter]}" -v m="$mib" \
  'BEGIN { printf "%.3f", m * 1048576 / s / 1e9 }')" ">=" 1.5
goal "tr -d / zentrova-cli filter" "$(ratio "tr -d '\\r'" "zentrova-cli filter")" ">=" 5
goal "filter GB/s, one pipe" "$(awk -v s="${seconds[zentrova-cli filter, one pipe]}" -v m="$mib" \
  'BEGIN { printf "%.3f", m * 1048576 / s / 1e9 }')" ">=" 1.5
goal "tr -d / zentrova-cli filter, one pipe" \
  "$(ratio "tr -d '\\r', one pipe" "zentrova-cli filter, one pipe")" ">=" 5
printf '  %-52s %8.2f\n' "filter / cat alone, three processes (not a goal)" \
  "$(ratio "zentrova-cli filter" "cat alone")"
goal "find dos2unix / zentrova-cli -r -i" \
  "$(ratio "find -exec dos2unix -q" "zentrova-cli -r -i (default jobs)")" ">=" 5
goal "find dos2unix -i / zentrova-cli --check -r" \
  "$(ratio "find -exec dos2unix -i" "zentrova-cli --check -r (default jobs)")" ">=" 4
echo "  scaling, not goals:"
printf '  %-52s %8.2f\n' "-r -i: -j 1 / -j 2" "$(ratio "zentrova-cli -r -i -j 1" "zentrova-cli -r -i -j 2")"
printf '  %-52s %8.2f\n' "--check -r: -j 1 / -j 2" \
  "$(ratio "zentrova-cli --check -r -j 1" "zentrova-cli --check -r -j 2")"
echo
echo "peak resident memory (KiB): 16 MiB file $peak_small, ${mib} MiB file $peak_large," \
  "filter of ${mib} MiB $peak_filter, tree -r -i $peak_tree, tree --check $peak_check"
goal "peak KiB growth, ${mib} MiB file over 16 MiB file" "$((peak_large - peak_small))" "<=" 256
echo
if ((failures > 0)); then
  echo "$failures goal(s) missed"
else
  echo "all goals met"
fi
