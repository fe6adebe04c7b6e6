#!/usr/bin/env bash
# Fails when a library's sources include a header of a library above it.
# The layers from the bottom: platform, drivers, render3d, flight, shell,
# vivid. The launcher stands apart: it includes none of them and none of
# them includes it; no library includes the tests, benchmarks or fuzz
# programs, and no CMakeLists.txt links them as a cycle. A folder's
# main.cpp is a program's wiring and may include any layer. Usage: check_layers.sh [SOURCE_ROOT] (default: this checkout).
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

layers=(platform drivers render3d flight shell vivid)
rank_of() {
  local i
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$1" ]; then
      echo "$i"
      return
    fi
  done
  echo -1
}

bad=0
for own in "${layers[@]}" launcher; do
  [ -d "$own" ] || continue
  own_rank=$(rank_of "$own")
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    header=$(printf '%s\n' "${rest#*:}" | sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">].*/\1/')
    header=${header#../}
    top=${header%%/*}
    [ "$top" != "$header" ] || continue   # a header of the same folder
    [ "$top" != "$own" ] || continue
    why=""
    case "$top" in
      tests | bench | fuzz) why="a library includes no test, benchmark or fuzz program" ;;
      launcher) why="the launcher stands apart from the game's libraries" ;;
      *)
        top_rank=$(rank_of "$top")
        if [ "$top_rank" -lt 0 ]; then
          continue
        elif [ "$own" = launcher ]; then
          # The byte-order helpers and the whole-file save are header-only:
          # the launcher shares them without linking a game library.
          case "$header" in
            platform/le.h | platform/save_file.h) ;;
            *) why="the launcher stands apart from the game's libraries" ;;
          esac
        elif [ "$top_rank" -gt "$own_rank" ]; then
          why="$top is a layer above $own"
        fi
        ;;
    esac
    if [ -n "$why" ]; then
      echo "$file:$line: includes $header: $why" >&2
      bad=1
    fi
  done < <(find "$own" -type f \( -name '*.cpp' -o -name '*.h' \) ! -name main.cpp -print0 |
    xargs -0 -r grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' || true)
done

# Nor may the build close a cycle among the libraries by repeating them.
while IFS= read -r hit; do
  [ -n "$hit" ] || continue
  echo "$hit: the libraries link one way, without repeats or link groups" >&2
  bad=1
done < <(find . -name CMakeLists.txt -not -path './build*' -print0 |
  xargs -0 -r grep -HnE 'LINK_INTERFACE_MULTIPLICITY|LINK_GROUP|start-group' || true)

if [ "$bad" != 0 ]; then
  echo "check_layers: a lower layer reaches a higher one only through a seam of its own" >&2
  exit 1
fi
echo "check_layers: every include points down the layers"
