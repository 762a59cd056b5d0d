# Pieces the whole-file benchmark scripts share; sourced, never run on its own.

# One MiB of whole CR LF lines of mixed length (words, blanks, some tabs) on standard
# output, the same bytes every time, so runs on different days compare.
text_chunk() {
  awk 'BEGIN {
    srand(20261215)
    while (total < 1048576) {
      n = int(rand() * rand() * 160)
      if (total + n + 2 > 1048576) n = 1048576 - total - 2  # the chunk ends with a whole line
      line = ""
      for (i = 0; i < n; i++) {
        r = rand()
        if (r < 0.02) c = "\t"; else if (r < 0.17) c = " "; else c = sprintf("%c", 97 + int(rand() * 26))
        line = line c
      }
      printf "%s\r\n", line
      total += n + 2
    }
  }'
}

# goal DESCRIPTION VALUE COMPARISON LIMIT: prints one line with PASS or FAIL and counts the
# failures in $failures. COMPARISON is <= or >=.
failures=0
goal() {
  local verdict
  if awk -v v="$2" -v l="$4" -v c="$3" 'BEGIN { exit !(c == "<=" ? v <= l : v >= l) }'; then
    verdict=PASS
  else
    verdict=FAIL
    failures=$((failures + 1))
  fi
  printf '  %-52s %8.2f  (goal %s %s)  %s\n' "$1" "$2" "$3" "$4" "$verdict"
}

# ratio A B: ${seconds[A]} / ${seconds[B]}, from the caller's associative array seconds.
ratio() { awk -v a="${seconds[$1]}" -v b="${seconds[$2]}" 'BEGIN { printf "%.4f", a / b }'; }

# median_run RUNS PREPARE COMMAND: runs PREPARE then COMMAND (both through bash -c) RUNS
# times after one warm-up run and prints the medians of wall, user, system and CPU
# (user + system) seconds, in that order. On a machine shared with other work the CPU
# time is the steadier figure, and the median shrugs off a run that met a busy moment.
median_run() {
  local runs=$1 prepare=$2 command=$3 i out
  local -a rows=()
  for ((i = 0; i <= runs; i++)); do
    bash -c "$prepare"
    out=$({ TIMEFORMAT='%3R %3U %3S'; time bash -c "$command" >/dev/null 2>&1; } 2>&1)
    ((i > 0)) && rows+=("$out")
  done
  printf '%s\n' "${rows[@]}" | awk '
    function median(a, n,   i, j, t) {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { w[NR] = $1; u[NR] = $2; s[NR] = $3; c[NR] = $2 + $3 }
    END { printf "%.3f %.3f %.3f %.3f\n", median(w, NR), median(u, NR), median(s, NR), median(c, NR) }'
}

# least_cpu_side_by_side RUNS PREPARE NAME COMMAND [NAME COMMAND ...]: runs every COMMAND (after
# PREPARE, both through bash -c) once to prime it, then RUNS rounds of all of them in turn, so
# that each meets the same load; prints per NAME one line "NAME<TAB>cpu<TAB>user<TAB>sys<TAB>wall"
# of the round with the least CPU time (user + system).
least_cpu_side_by_side() {
  local runs=$1 prepare=$2 i j out
  shift 2
  local -a names=() commands=() best=()
  while (($# >= 2)); do
    names+=("$1")
    commands+=("$2")
    best+=("")
    shift 2
  done
  for ((i = 0; i <= runs; i++)); do
    for j in "${!commands[@]}"; do
      bash -c "$prepare"
      out=$({ TIMEFORMAT='%3R %3U %3S'; time bash -c "${commands[$j]}" >/dev/null 2>&1; } 2>&1)
      ((i == 0)) && continue
      best[$j]=$(awk -v row="$out" -v kept="${best[$j]}" 'BEGIN {
        split(row, r, " "); cpu = r[2] + r[3]
        if (kept != "") { split(kept, k, " "); if (k[1] <= cpu) { print kept; exit } }
        printf "%.3f %.3f %.3f %.3f\n", cpu, r[2], r[3], r[1] }')
    done
  done
  for j in "${!names[@]}"; do
    printf '%s\t%s\n' "${names[$j]}" "${best[$j]// /$'\t'}"
  done
}
