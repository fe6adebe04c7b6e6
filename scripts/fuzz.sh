#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each
# one from its seed corpus: --short for a bounded CI run (default 20 s a
# target), or SECONDS for a longer one. Seeds are written by the test
# tree's seed writer (test_seeds) into fuzz-out/<target>/seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=60
case "${1:-}" in
  --short) secs=${K390_FUZZ_SECONDS:-20} ;;
  "") ;;
  *) secs=$1 ;;
esac
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DK390_FUZZ=ON -DK390_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(nproc)"
shopt -s nullglob
targets=(build-fuzz/fuzz/fuzz_*)
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets"; exit 0; }
# The targets run side by side, as many at a time as there are cores;
# each one's summary is printed when all are done.
jobs=${K390_FUZZ_JOBS:-$(nproc)}
run_one() {
  local t=$1 name work
  name=$(basename "$t"); name=${name#fuzz_}
  work=fuzz-out/$name; mkdir -p "$work/corpus" "$work/seeds"; rm -f "$work/result"
  [ -x build/tests/fuzz_seeds ] && build/tests/fuzz_seeds "$name" "$work/seeds" >/dev/null 2>&1 || true
  if "$t" -max_total_time="$secs" -print_final_stats=1 -artifact_prefix="$work/" \
        "$work/corpus" "$work/seeds" 2> "$work/log.txt"; then
    echo ok > "$work/result"
  else
    echo failed > "$work/result"
  fi
}
pids=()
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$t" &
  pids+=($!)
done
wait "${pids[@]}" 2>/dev/null || true
status=0
for t in "${targets[@]}"; do
  name=$(basename "$t"); name=${name#fuzz_}
  work=fuzz-out/$name
  echo "== fuzz $name (${secs}s) =="
  if [ "$(cat "$work/result" 2>/dev/null)" != ok ]; then
    echo "fuzz $name: FAILED (see $work/log.txt)"; tail -30 "$work/log.txt"; status=1
  else
    grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec' "$work/log.txt" | tr '\n' ' '; echo
  fi
done
exit $status
