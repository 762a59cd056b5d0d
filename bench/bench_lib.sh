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
