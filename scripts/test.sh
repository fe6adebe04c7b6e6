#!/usr/bin/env bash
# Builds the project twice (plain, and with ASan + UBSan), checks that the
# libraries' includes, link lines and symbols point down the layers (on the
# plain build's libraries) and runs the whole test tree
# under both; then the tests of the threaded passes under ThreadSanitizer
# (a third, small build). Ends with ctest's summary, and then with every
# step that failed and the tests it failed, so that the end of the output
# says what went wrong however long the rest was. The README's benchmark
# build is configured once (not built), so that it keeps every benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
export SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=$(nproc)
failed=()
# The tests a ctest run in build dir $1 failed, as ctest lists them.
failed_tests() {
  local list=$1/Testing/Temporary/LastTestsFailed.log
  [ -s "$list" ] && sed 's/^/    /' "$list" || true
}
echo "== benchmark configuration =="
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DK390_BENCH=ON -DK390_TESTS=OFF > /dev/null ||
  failed+=("benchmark configuration")
scripts/build.sh
echo "== layers =="
scripts/check_layers.sh . build || failed+=("layers")
scripts/build.sh --sanitize
scripts/build.sh --tsan
echo "== tests (sanitizers: address, undefined) =="
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" ||
  failed+=("tests (sanitizers: address, undefined)"$'\n'"$(failed_tests build-sanitize)")
if [ -x scripts/fuzz.sh ] && [ "${K390_SKIP_FUZZ:-0}" = 0 ]; then
  fuzz_log=$(mktemp)
  scripts/fuzz.sh --short | tee "$fuzz_log" ||
    failed+=("fuzz"$'\n'"$(grep -E '^fuzz .*: FAILED' "$fuzz_log" | sed 's/^/    /')")
  rm -f "$fuzz_log"
fi
echo "== tests of the threaded passes (sanitizer: thread) =="
ctest --test-dir build-tsan --output-on-failure ||
  failed+=("tests of the threaded passes (sanitizer: thread)"$'\n'"$(failed_tests build-tsan)")
echo "== tests (plain build) =="
ctest --test-dir build --output-on-failure -j "$jobs" ||
  failed+=("tests (plain build)"$'\n'"$(failed_tests build)")
if [ ${#failed[@]} -gt 0 ]; then
  echo "== failed =="
  printf '%s\n' "${failed[@]}"
  exit 1
fi
echo "== every step passed =="
