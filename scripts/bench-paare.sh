# Sourced by the benchmark scripts: times two commands side by side as whole processes (bash's
# `time`: wall clock, and processor time, user + system, which a busy machine disturbs less).
#   paare NAME_A FUNCTION_A NAME_B FUNCTION_B RUNS GOAL
# runs one warm-up pair, then RUNS pairs in alternating order, and prints each pair's ratios
# and the median ratios (A / B).

TIMEFORMAT='%3R %3U %3S'  # wall, user and system seconds of the whole process tree
messen() { { time "$@" >/dev/null 2>&1; } 2>&1; }
median() { sort -n | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

paare() {
  local name_a="$1" a_fn="$2" name_b="$3" b_fn="$4" runs="$5" ziel="$6"
  local a b w c i
  local wand=() cpu=()
  "$a_fn" >/dev/null
  "$b_fn" >/dev/null
  for ((i = 1; i <= runs; i++)); do
    # Alternate the order so that a drifting machine favours neither side.
    if ((i % 2)); then a="$("$a_fn")"; b="$("$b_fn")"; else b="$("$b_fn")"; a="$("$a_fn")"; fi
    read -r w c < <(awk -v a="$a" -v b="$b" 'BEGIN { split(a, x, " "); split(b, y, " ");
      printf "%.4f %.4f\n", x[1] / y[1], (x[2] + x[3]) / (y[2] + y[3]) }')
    wand+=("$w")
    cpu+=("$c")
    printf 'pair %d: %s %s   %s %s   (wall user sys, s)   ratio wall %s  cpu %s\n' \
      "$i" "$name_a" "$a" "$name_b" "$b" "$w" "$c"
  done
  echo "median ratio $name_a/$name_b over $runs pairs: wall $(printf '%s\n' "${wand[@]}" | median)," \
    "cpu $(printf '%s\n' "${cpu[@]}" | median) (goal <= $ziel)"
}
