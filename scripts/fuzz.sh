#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer under ASan + UBSan and runs each for a while.
#   scripts/fuzz.sh                 every target, 60 seconds each
#   scripts/fuzz.sh 600             every target, 600 seconds each
#   scripts/fuzz.sh 300 quell_probe one target
# Each run starts from the committed seeds (tests/fuzz/korpus/<target>) and the saved findings
# (tests/fuzz/funde/<target>); what it learns goes to build/fuzz/korpus/<target>, so the
# committed seeds stay small. A finding stops the run and leaves its input in
# build/fuzz/funde/<target>/: copy it to tests/fuzz/funde/<target>/ with the mend, so that the
# test suite runs it from then on. The last line of each run says how many inputs it tried.
set -euo pipefail
cd "$(dirname "$0")/.."

sekunden="${1:-60}"
shift || true
ziele=("$@")
if [ "${#ziele[@]}" -eq 0 ]; then
  for datei in tests/fuzz/*.cpp; do
    name=$(basename "$datei" .cpp)
    [ "$name" = treiber ] || ziele+=("$name")
  done
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2 --target "${ziele[@]/#/fuzz_}"

status=0
for ziel in "${ziele[@]}"; do
  lern="build/fuzz/korpus/$ziel"
  funde="build/fuzz/funde/$ziel"
  mkdir -p "$lern" "$funde"
  saat=(tests/fuzz/korpus/"$ziel")
  [ -d "tests/fuzz/funde/$ziel" ] && saat+=("tests/fuzz/funde/$ziel")
  echo "== $ziel: $sekunden s"
  protokoll="build/fuzz/$ziel.log"
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build/fuzz/tests/fuzz/fuzz_$ziel" -max_total_time="$sekunden" -artifact_prefix="$funde/" \
    -print_final_stats=1 "$lern" "${saat[@]}" >"$protokoll" 2>&1; then
    grep -E "^stat::number_of_executed_units|^Done" "$protokoll" || true
  else
    echo "FINDING: see $protokoll and $funde/"
    tail -n 30 "$protokoll"
    status=1
  fi
done
exit "$status"
