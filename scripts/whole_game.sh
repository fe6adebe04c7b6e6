#!/usr/bin/env bash
# Plays the whole game on a synthetic game folder written by
# k390-make-game-folder (build/synthetic-game, made afresh each time).
#   scripts/whole_game.sh           headless, driven by the folder's key
#                                   script: set-up, logo, title, a new pilot,
#                                   a mission, its flight (take-off, turn,
#                                   release, ejection) and debriefing, quit;
#                                   prints the chain's trace, the flight's
#                                   events and the played roster row before
#                                   and after
#   scripts/whole_game.sh --window  the same folder in a window, to play by hand
#   scripts/whole_game.sh --sheet FILE.png
#                                   the headless game, then one labelled PNG of
#                                   its snapshots: each program's last picture
#                                   and one every few seconds between them
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/tests/k390-make-game-folder
# --sheet: the run's snapshots go to a temporary folder, made into FILE.png
# at the end.
sheet="" snaps=""
if [ "${1:-}" = "--sheet" ]; then
  sheet="${2:?--sheet needs the name of the PNG file to write}"
  case "$sheet" in /*) ;; *) sheet="$OLDPWD/$sheet" ;; esac
  snaps="$(mktemp -d)"
  trap 'rm -rf "$snaps"' EXIT
  export K390_SNAPSHOT_DIR="$snaps" K390_SNAPSHOT_MS=250
fi
game=build/synthetic-game
rm -rf "$game"
"$tool" "$game"
if [ "${1:-}" = "--window" ]; then
  exec build/k390-vivid --game-dir "$game"
fi
export SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy K390_VCLOCK=1
export K390_KEYS="$("$tool" --keys)"
echo "roster before: $("$tool" --record "$game/ROSTER.FIL")"
status=0
build/k390-vivid --game-dir "$game" --headless --trace | grep -E '^\[(chain|SORTY|ZAD)\]' || status=$?
echo "roster after:  $("$tool" --record "$game/ROSTER.FIL")"
if [ -n "$sheet" ]; then
  build/tests/k390-contact-sheet "$snaps" "$sheet" 3 || status=$?
fi
exit $status
