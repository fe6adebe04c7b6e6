#!/usr/bin/env bash
# Plays the whole game on a synthetic game folder written by
# k390-make-game-folder (build/synthetic-game, made afresh each time).
#   scripts/whole_game.sh           headless, driven by the folder's key
#                                   script: set-up, logo, title, a new pilot,
#                                   a mission, its flight and debriefing, quit
#   scripts/whole_game.sh --window  the same folder in a window, to play by hand
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/tests/k390-make-game-folder
game=build/synthetic-game
rm -rf "$game"
"$tool" "$game"
if [ "${1:-}" = "--window" ]; then
  exec build/k390-vivid --game-dir "$game"
fi
export SDL_VIDEO_DRIVER=dummy SDL_AUDIO_DRIVER=dummy K390_VCLOCK=1
export K390_KEYS="$("$tool" --keys)" K390_SORTY_FRAMES=600 K390_SORTY_END=0
status=0
build/k390-vivid --game-dir "$game" --headless --trace | grep -E '^\[(chain|ZAD)\]' || status=$?
echo "roster: $game/ROSTER.FIL ($(wc -c < "$game/ROSTER.FIL") bytes)"
exit $status
