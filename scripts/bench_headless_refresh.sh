#!/usr/bin/env bash
# The headless sortie's process CPU per display refresh at 1 and 8 threads:
# the synthetic game played headless (as scripts/whole_game.sh does) with
# the display stream at 60 Hz and the wide view at 2560x1440, once with
# K390_THREADS=1 and once with 8, alternately, ROUNDS times (default 3);
# the best of each, with the refreshes the game counted and the goal that
# 8 threads spend at most 1.3 times the CPU of 1 per refresh.
#   scripts/bench_headless_refresh.sh [ROUNDS [BUILD]]   BUILD: build-rel
#   (the Release benchmark build) when it exists, otherwise build
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-3}"
build="${2:-}"
if [ -z "$build" ]; then build=build-rel; [ -x "$build/k390-vivid" ] || build=build; fi
tool=""
for t in "$build/tests/k390-make-game-folder" "$build/bench/k390-make-game-folder"; do
  [ -x "$t" ] && tool="$t" && break
done
if [ ! -x "$build/k390-vivid" ] || [ -z "$tool" ]; then
  echo "$build: no k390-vivid or k390-make-game-folder; build it first" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$tool" "$work/game" > /dev/null
mkdir "$work/logs"
export SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy K390_VCLOCK=1 K390_LOG_DIR="$work/logs"
export K390_KEYS="$("$tool" --keys)" K390_WINDOW=2560x1440
run() {  # threads -> "cpu_seconds refreshes"
  K390_THREADS="$1" /usr/bin/time -f "%U %S" -o "$work/time" "$build/k390-vivid" --game-dir "$work/game" \
    --headless --fps 60 --aspect 1:1 --wide --wide-test 2560x1440 > "$work/out" 2>&1 || {
    echo "the headless sortie failed at $1 threads:" >&2; tail -n 20 "$work/out" >&2; exit 1; }
  local n
  n="$(sed -n 's/^display: \([0-9]*\) refreshes.*/\1/p' "$work/out" | tail -n 1)"
  [ -n "$n" ] && [ "$n" -gt 0 ] || { echo "the headless sortie counted no refreshes" >&2; exit 1; }
  awk -v n="$n" '{ printf "%.2f %d\n", $1 + $2, n }' "$work/time"
}
best() {  # keeps the run with the least CPU per refresh
  if [ -z "$2" ]; then echo "$1"; return; fi
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " ");
    print (x[1] / x[2] <= y[1] / y[2] ? a : b) }'
}
one="" eight=""
load0="$(cut -d' ' -f1 /proc/loadavg)"
for _ in $(seq "$rounds"); do
  one="$(best "$(run 1)" "$one")"
  eight="$(best "$(run 8)" "$eight")"
done
load1="$(cut -d' ' -f1 /proc/loadavg)"
awk -v a="$one" -v b="$eight" -v r="$rounds" -v l0="$load0" -v l1="$load1" 'BEGIN {
  split(a, x, " "); split(b, y, " ")
  c1 = 1000 * x[1] / x[2]; c8 = 1000 * y[1] / y[2]
  printf "headless sortie, 2560x1440 wide, best of %d; load average %s before, %s after\n", r, l0, l1
  printf "  1 thread:  %d refreshes, process CPU %.2f s, %.2f ms per refresh\n", x[2], x[1], c1
  printf "  8 threads: %d refreshes, process CPU %.2f s, %.2f ms per refresh\n", y[2], y[1], c8
  printf "goal: 8 threads at most 1.3 x the CPU of 1 per refresh: %.2f / %.2f = %.2f x: %s\n",
         c8, c1, c8 / c1, (c8 <= 1.3 * c1 ? "met" : "NOT met") }'
