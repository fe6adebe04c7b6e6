#!/usr/bin/env bash
# The main job's CPU time (scripts/whole_game.sh, headless) as it runs, where
# no image is composed, against the same run with a present log, which
# makes the host compose every present period's image; best of ROUNDS
# (default 3) each, alternately, and the drop between them.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-3}"
log="$(mktemp)" plog="$(mktemp)"
trap 'rm -f "$log" "$plog"' EXIT
cpu() {  # user + system seconds of one run
  /usr/bin/time -f "%U %S" -o "$log" "$@" scripts/whole_game.sh > /dev/null
  awk '{ printf "%.2f\n", $1 + $2 }' "$log"
}
best_plain="" best_composed=""
for _ in $(seq "$rounds"); do
  p="$(cpu env)"
  c="$(cpu env K390_PRESENT_LOG="$plog")"
  best_plain="$(printf '%s\n%s\n' "$p" "${best_plain:-$p}" | sort -g | head -n 1)"
  best_composed="$(printf '%s\n%s\n' "$c" "${best_composed:-$c}" | sort -g | head -n 1)"
done
awk -v p="$best_plain" -v c="$best_composed" 'BEGIN {
  d = c > 0 ? 100 * (c - p) / c : 0
  printf "main job CPU: %.2f s composing nothing, %.2f s composing every image: %.0f%% less, goal at least 40%%: %s\n",
         p, c, d, (d >= 40 ? "met" : "NOT met") }'
