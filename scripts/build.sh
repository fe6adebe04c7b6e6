#!/usr/bin/env bash
# Configures and builds the game program and its tests into build/
# (or build-sanitize/ with --sanitize: ASan and UBSan; or build-tsan/ with
# --tsan: ThreadSanitizer, only the tests of the threaded passes).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build; extra=(-DK390_BENCH=ON); targets=()
case "${1:-}" in
  --sanitize) dir=build-sanitize; extra=(-DK390_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  --tsan) dir=build-tsan; extra=(-DK390_TSAN=ON); targets=(--target test_vivid_tsan) ;;
esac
cmake -S . -B "$dir" "${extra[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
