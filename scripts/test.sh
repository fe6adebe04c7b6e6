#!/usr/bin/env bash
# Builds the project twice (plain, and with ASan + UBSan), checks that the
# libraries' includes, link lines and symbols point down the layers (on the
# plain build's libraries) and runs the whole test tree
# under both; then the tests of the threaded passes under ThreadSanitizer
# (a third, small build). Ends with ctest's summary. The README's benchmark
# build is configured once (not built), so that it keeps every benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
export SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=$(nproc)
status=0
echo "== benchmark configuration =="
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DK390_BENCH=ON -DK390_TESTS=OFF > /dev/null || status=1
scripts/build.sh
echo "== layers =="
scripts/check_layers.sh . build || status=1
scripts/build.sh --sanitize
scripts/build.sh --tsan
echo "== tests (sanitizers: address, undefined) =="
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" || status=1
if [ -x scripts/fuzz.sh ] && [ "${K390_SKIP_FUZZ:-0}" = 0 ]; then
  scripts/fuzz.sh --short || status=1
fi
echo "== tests of the threaded passes (sanitizer: thread) =="
ctest --test-dir build-tsan --output-on-failure || status=1
echo "== tests (plain build) =="
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
exit $status
