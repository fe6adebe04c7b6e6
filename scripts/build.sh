#!/usr/bin/env bash
# Configures and builds the game program and its tests into build/
# (or build-sanitize/ with --sanitize).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build; extra=(-DK390_BENCH=ON)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize; extra=(-DK390_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
cmake -S . -B "$dir" "${extra[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
